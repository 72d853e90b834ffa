#!/usr/bin/env bash
# Whole-process memory of the detached watcher that removes a hand-off's files once the mail
# client has read them: mailprep hands a request with a large body (BODY_MB, default 200) to a
# Claws Mail stand-in that never reads its body file, so the watcher stays; its resident memory
# (VmRSS) and peak (VmHWM) are read from /proc, then it is ended. The watcher should hold the
# paths it was given, whatever the size of the mail.
#
#   bench/watcher-memory.sh [--program PATH] [--baseline PATH]
#
# --program measures another build of mailprep in place of this tree's Release build;
# --baseline measures another build beside it (an earlier commit's, say).
set -euo pipefail
cd "$(dirname "$0")/.."
program=""
baseline=""
while [ $# -gt 0 ]; do
  case $1 in
    --program) program=$(realpath "$2"); shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--baseline PATH]" >&2; exit 64 ;;
  esac
done
body_mb=${BODY_MB:-200}

bash scripts/install-deps.sh xvfb python3 time
if [ -z "$program" ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILPREP_TESTS=OFF \
        -DMAILPREP_BENCHMARKS=ON >/dev/null
  cmake --build build-release --target mailprep >/dev/null
  program=$PWD/build-release/mailprep
fi
programs=("$program") labels=("this build")
[ -n "$baseline" ] && programs+=("$baseline") labels+=("baseline")

work=$(mktemp -d "${TMPDIR:-/tmp}/mailprep-watcher-bench.XXXXXX")
xvfb_pid=""
watcher=""
cleanup() {
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/{bin,config,data/applications,home,run}
chmod 700 "$work/run"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/claws-mail"
chmod +x "$work/bin/claws-mail"
printf '[Default Applications]\nx-scheme-handler/mailto=claws-mail.desktop\n' \
  > "$work/config/mimeapps.list"
printf '[Desktop Entry]\nType=Application\nName=Claws Mail\nExec=claws-mail %%u\nMimeType=x-scheme-handler/mailto;\n' \
  > "$work/data/applications/claws-mail.desktop"
python3 - "$work/request.txt" "$body_mb" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
line = "body:" + "A line of a long report, with some words in it and a few more." + "\r\n"
with open(path, "w") as f:
    f.write("to:ann@example.com\r\nsub:Report\r\n")
    f.write(line * (megabytes * 1024 * 1024 // len(line)))
PY

for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
       XDG_DATA_DIRS=$work/data XDG_RUNTIME_DIR=$work/run PATH=$work/bin:$PATH \
       DISPLAY=$display QT_QPA_PLATFORM=offscreen
unset BROWSER MAILER XDG_CURRENT_DESKTOP DESKTOP_SESSION MAILPREP_CLIENT WAYLAND_DISPLAY

# The process with our runtime folder and an inotify descriptor.
find_watcher() {
  local dir pid fd
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qx "XDG_RUNTIME_DIR=$work/run" || continue
    for fd in /proc/"$pid"/fd/*; do
      if [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ]; then echo "$pid"; return; fi
    done
  done
}

printf '| watcher of a %d MB body | VmRSS (KiB) | VmHWM (KiB) | mailprep peak RSS (KiB) |\n' "$body_mb"
printf '|---|---|---|---|\n'
for index in "${!programs[@]}"; do
  rm -rf "$work/run/mailprep"
  /usr/bin/time -f '%M' -o "$work/peak" "${programs[$index]}" "ctrf:$work/request.txt" \
    >/dev/null 2>&1 || { echo "${programs[$index]}: the hand-off failed" >&2; exit 1; }
  peak=$(tail -n 1 "$work/peak")
  watcher=""
  for _ in $(seq 1 100); do watcher=$(find_watcher); [ -n "$watcher" ] && break; sleep 0.05; done
  [ -n "$watcher" ] || { echo "${programs[$index]}: no watcher found" >&2; exit 1; }
  [ -e "$(ls -d "$work"/run/mailprep/send-*)/message.txt" ] ||
    { echo "${programs[$index]}: the body file is gone already" >&2; exit 1; }
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$watcher/status")
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$watcher/status")
  printf '| %s | %s | %s | %s |\n' "${labels[$index]}" "$rss" "$hwm" "$peak"
  kill "$watcher"
  watcher=""
done
