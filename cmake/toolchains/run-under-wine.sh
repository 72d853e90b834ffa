#!/bin/sh
# Runs a Windows program of the tests under Wine, for ctest: run-under-wine.sh LOADER PROGRAM ARGS.
#
# Wine starts programs of its own when a program first needs them (the desktop's explorer.exe at
# the first window, which then lives until no program has used the desktop for a second), and each
# keeps the standard error of the program that started it. Handed ctest's pipe, it would hold that
# test open long after the test had ended, until ctest's time limit. So the program writes into
# files, passed on once it has ended, and its status is passed on as it was, a signal too.
set -u
loader=$1
shift
output=$(mktemp) || exit 1
errors=$(mktemp) || exit 1
"$loader" "$@" >"$output" 2>"$errors"
status=$?
cat "$output"
cat "$errors" >&2
rm -f "$output" "$errors"
if [ "$status" -gt 128 ]; then
  # Said in words too: a death by signal after the program's last line is Wine's or the
  # loader's, not the test's, and the machine that sees it should know which signal it was.
  echo "run-under-wine.sh: $loader ended by signal $((status - 128))" \
    "($(kill -l "$((status - 128))" 2>/dev/null || echo unknown)) after the output above" >&2
  kill -s "$((status - 128))" "$$"
fi
exit "$status"
