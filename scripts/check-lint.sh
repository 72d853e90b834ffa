#!/usr/bin/env bash
# Lints what is not C++: every shell script of the tree with shellcheck (style findings included),
# and the real-client harnesses with flake8 (pyflakes and pycodestyle; settings in .flake8).
# Names each finding and fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in shellcheck flake8; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-lint.sh: $tool is not installed (Debian: apt-get install $tool)" >&2
    exit 1
  fi
done

# Shell scripts by name, and files without the suffix (.ci/run) by their first line.
mapfile -t tracked < <(git ls-files)
[ ${#tracked[@]} -ne 0 ] || { echo "check-lint.sh: git lists no files" >&2; exit 1; }
scripts=()
for file in "${tracked[@]}"; do
  if [[ $file == *.sh ]] || head -n 1 -- "$file" 2>/dev/null | grep -qE '^#!.*\b(ba)?sh\b'; then
    scripts+=("$file")
  fi
done
mapfile -t harnesses < <(git ls-files 'tests/realclients/*.py')

status=0
shellcheck -- "${scripts[@]}" || status=1
flake8 -- "${harnesses[@]}" || status=1
if [ "$status" -ne 0 ]; then
  echo "check-lint.sh: fix the findings above (a disable comment only with its reason)" >&2
  exit 1
fi
echo "shellcheck: ${#scripts[@]} shell scripts clean; flake8: ${#harnesses[@]} Python files clean."
