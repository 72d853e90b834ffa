#!/usr/bin/env bash
# Checks the formatting and lints the scripts, builds mailprep with every test and benchmark and
# runs the tests, the real mail clients included, then runs the unit and program tests once more
# under AddressSanitizer and UndefinedBehaviorSanitizer; replays the fuzzers' corpora, checks the
# Debian package, and cross-builds the Windows program and runs its tests under Wine. Every build
# treats compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang-format-14 clang-14 libclang-rt-14-dev lintian shellcheck flake8 strace
bash scripts/check-format.sh
bash scripts/check-lint.sh

# The real-client tests need a loopback-only network namespace, which only root may make.
real_clients=OFF
if [ "$(id -u)" -eq 0 ]; then
  bash tests/realclients/install-clients.sh
  real_clients=ON
else
  echo "test.sh: not root: the real-client tests (ctest label realclients) are left out"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAILPREP_BENCHMARKS=ON \
  -DMAILPREP_REAL_CLIENTS=$real_clients -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure --timeout 120

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAILPREP_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure --timeout 300

bash scripts/run-fuzzers.sh
bash scripts/check-package.sh build
bash scripts/test-windows.sh
