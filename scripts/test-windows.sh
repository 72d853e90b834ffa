#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with mingw-w64 and runs the tests under Wine,
# in a Wine prefix of the build's own, on a virtual X display. Installs what it needs on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64 xvfb googletest cmake ninja-build

build=${MAILPREP_WINDOWS_BUILD:-build-windows}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build"

wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=$(command -v wine64)
wineserver=/usr/lib/wine/wineserver
command -v wineserver >/dev/null && wineserver=$(command -v wineserver)

export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No prompts to install Mono or Gecko; the fake MAPI32.DLL beside the program, never Wine's own.
export WINEDLLOVERRIDES="mscoree,mshtml=;mapi32=n"

# A display of our own: the window and the boxes are tested on it.
display_number=$((100 + $$ % 400))
while [ -e "/tmp/.X${display_number}-lock" ]; do display_number=$((display_number + 1)); done
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 </dev/null
  "$wineserver" -w
  # Hidden windows cost no window-manager round trip; the caption buttons get real fonts.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
# The server outlives each program of the tests instead of starting for each one.
"$wineserver" -p >/dev/null 2>&1 </dev/null || true
# The system's declaration that Simple MAPI is present.
"$wine" reg add 'HKLM\Software\Microsoft\Windows Messaging Subsystem' /v MAPI /d 1 /f \
  >/dev/null 2>&1 </dev/null

# Wine's services start outside ctest: holding ctest's pipes, they would keep it waiting long
# after the tests have ended.
"$wine" reg query 'HKLM\Software\Microsoft\Windows Messaging Subsystem' >/dev/null 2>&1 </dev/null

ctest --test-dir "$build" --output-on-failure --timeout 120 -j2
