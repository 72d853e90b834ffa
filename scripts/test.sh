#!/usr/bin/env bash
# Builds mailprep with every test and benchmark and runs the tests, then runs them once more
# under AddressSanitizer and UndefinedBehaviorSanitizer; replays the fuzzers' corpora, checks the
# Debian package, and cross-builds the Windows program and runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev lintian

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAILPREP_BENCHMARKS=ON
cmake --build build
ctest --test-dir build --output-on-failure --timeout 120

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAILPREP_SANITIZE=ON
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure --timeout 300

bash scripts/run-fuzzers.sh
bash scripts/check-package.sh build
bash scripts/test-windows.sh
