#!/usr/bin/env bash
# Fails when a C++ file of the project drifts from .clang-format; names the files.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
drifting=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || drifting+=("$file")
done
if [ ${#drifting[@]} -ne 0 ]; then
  echo "Not formatted as .clang-format says (run clang-format -i on them):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "All ${#files[@]} C++ files follow .clang-format."
