#!/usr/bin/env bash
# Fails when a C++ file of the project drifts from .clang-format; names the files. The version is
# pinned (Debian 12's clang-format-14, 14.0.6): another release formats some lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=clang-format-14
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format.sh: $clang_format is not installed (Debian: apt-get install $clang_format)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
# An empty list would pass without a look (git failing in the process substitution goes unseen).
[ ${#files[@]} -ne 0 ] || { echo "check-format.sh: git lists no C++ files" >&2; exit 1; }
drifting=()
for file in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1 || drifting+=("$file")
done
if [ ${#drifting[@]} -ne 0 ]; then
  echo "Not formatted as .clang-format says (run $clang_format -i on them):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
echo "All ${#files[@]} C++ files follow .clang-format ($("$clang_format" --version))."
