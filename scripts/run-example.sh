#!/usr/bin/env bash
# Builds mailprep and hands the shipped example request to the desktop's mail client, or, where
# no display or no mail client is set up, shows the dry-run trace of the same request.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target mailprep

request=(ctrf:examples/request.txt "sub:Monthly report" "att:$PWD/examples/report.csv")

handler=""
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  handler=$(gio mime x-scheme-handler/mailto 2>/dev/null | sed -n 's/^Default application for .*: //p')
fi

if [ -n "$handler" ] && [ -z "${MAILPREP_CLIENT:-}" ]; then
  echo "Opening the compose window of your mail client ($handler) with the example request."
  exec build/mailprep "${request[@]}"
fi

echo "No display or no default mail client here: showing the dry run (MAILPREP_CLIENT=print)."
MAILPREP_CLIENT=print exec build/mailprep "${request[@]}"
