#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and replays their checked-in corpora: a short check that
# every seed still passes its oracle, not a fuzzing campaign (fuzz/README.md says how to run one).
set -euo pipefail
cd "$(dirname "$0")/.."

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMAILPREP_FUZZERS=ON -DMAILPREP_SANITIZE=ON -DMAILPREP_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
targets=(control_file trace compose_routes)
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"
seconds=${MAILPREP_FUZZ_SECONDS:-15}
for target in "${targets[@]}"; do
  seeds=(fuzz/corpus/"$target"/*)
  build-fuzz/fuzz/fuzz_"$target" -runs=0 "${seeds[@]}" >/dev/null 2>&1 ||
    { echo "fuzz_$target: a checked-in seed fails its oracle" >&2; exit 1; }
  # A short run from the seeds, in a throw-away corpus so the checked-in one stays small.
  work=$(mktemp -d)
  cp "${seeds[@]}" "$work"/
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=1024 \
    -artifact_prefix="$work"/ "$work" >"$work"/log 2>&1 ||
    { cat "$work"/log >&2; echo "fuzz_$target: finding kept in $work" >&2; exit 1; }
  echo "fuzz_$target: ${#seeds[@]} seeds replayed clean; $(grep -o 'Done [0-9]* runs' "$work"/log) in ${seconds} s, no finding"
  rm -rf "$work"
done
