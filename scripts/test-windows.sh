#!/usr/bin/env bash
# Cross-builds the Windows program for 64-bit and for 32-bit mail systems with mingw-w64, with its
# tests, ZIP and MSI, runs the tests under Wine on a virtual X display, and installs and removes
# each MSI there. Each bitness has its build folder and its Wine prefix. Installs what it needs
# on Debian 12 (wine32 from the i386 architecture).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  run_as_root=()
  [ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
  "${run_as_root[@]}" dpkg --add-architecture i386
fi
bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 \
  wine32:i386 wixl xvfb googletest cmake ninja-build

builds=(build-windows build-windows-i686)
toolchains=(mingw-w64-x86_64 mingw-w64-i686)
for i in 0 1; do
  cmake -S . -B "${builds[$i]}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/${toolchains[$i]}.cmake" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build "${builds[$i]}"
  cmake --build "${builds[$i]}" --target msi
done

wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=$(command -v wine64)
wineserver=/usr/lib/wine/wineserver
command -v wineserver >/dev/null && wineserver=$(command -v wineserver)

# Debian's wine 8 runs a 32-bit program through the 32-bit loader of wine32, which needs a kernel
# that runs 32-bit x86 code (IA-32 emulation); some virtual machines turn it off. Debian 12's
# qemu-user (7.2), registered for i386 in a user namespace of the test's own, cannot stand in:
# that loader has no preloader and reserves its address space with MAP_FIXED_NOREPLACE, which
# qemu 7.2 takes for a hint (the shared user data then finds its place taken); with that mended
# by a preloaded wrapper, faults reach Wine without a trap number (as illegal instructions), and
# with that mended too, a DLL whose sections are not page-aligned (zlib1.dll) comes out garbled,
# so no 32-bit prefix can even be set up.
runs_32_bit=yes
/usr/lib/wine/wine --version >/dev/null 2>&1 || runs_32_bit=no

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
prefixes=()
cleanup() {
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1 || true; done
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done

# A 64-bit prefix for both bitnesses: there a 32-bit program runs as on 64-bit Windows (WOW64),
# with the 32-bit view of the registry beside the 64-bit one, where most users have it.
use_prefix() {
  export WINEPREFIX="$PWD/$1/wine-prefix"
  prefixes+=("$WINEPREFIX")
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
  # The system's declaration that Simple MAPI is present, in both views of the registry.
  for view in 64 32; do
    "$wine" reg add 'HKLM\Software\Microsoft\Windows Messaging Subsystem' /v MAPI /d 1 /f \
      "/reg:$view" >/dev/null 2>&1 </dev/null
  done
  # Wine's services start here rather than in the first test, whose time they would take.
  "$wine" reg query 'HKLM\Software\Microsoft\Windows Messaging Subsystem' >/dev/null 2>&1 </dev/null
}

fail() {
  echo "test-windows.sh: $*" >&2
  exit 1
}

# The uninstall entries of the registry view of one bitness that name mailprep.
uninstall_entries() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "/reg:$1" \
    2>/dev/null </dev/null | tr -d '\r' | grep -i 'DisplayName.*mailprep' || true
}

# Installs the build's MSI per machine without a word (/qn), checks the files, the uninstall
# entry and a dry run of the installed program, then removes it and checks that all is gone.
test_installer() {
  local build=$1 program_files=$2 bits=$3 runs=$4
  local msi package
  msi=$(echo "$build"/mailprep-*-windows-*.msi)
  package="Z:$(realpath "$msi" | tr / \\\\)"
  local folder="$WINEPREFIX/drive_c/$program_files/mailprep"
  local started=$SECONDS
  # What an interrupted earlier run left installed goes first.
  "$wine" msiexec /x "$package" /qn >/dev/null 2>&1 </dev/null || true
  [ ! -e "$folder/mailprep.exe" ] || fail "$folder/mailprep.exe exists before the installation"

  "$wine" msiexec /i "$package" /qn </dev/null || fail "msiexec /i $msi failed"
  for file in mailprep.exe README.md LICENSE; do
    [ -f "$folder/$file" ] || fail "$msi did not install $program_files\\mailprep\\$file"
  done
  local entry
  entry=$(uninstall_entries "$bits")
  [[ $entry == *"mailprep ($bits-bit)"* ]] || fail "$msi left no uninstall entry: '$entry'"
  printf 'test-windows.sh: %s installed into C:\\%s\\mailprep, uninstall entry:%s\n' \
    "$msi" "$program_files" "$entry"

  if [ "$runs" = yes ]; then
    local trace expected
    trace=$(MAILPREP_CLIENT=print "$wine" "C:\\$program_files\\mailprep\\mailprep.exe" \
      to:ann@example.com "sub:Installed" "body:Hello" "att:C:\\out\\r.pdf" </dev/null)
    expected=$(printf '%s\n' \
      'logon ui=UI profile="" password="" flags=3' 'send session=1 ui=UI flags=8' \
      'subject "Installed"' 'note "Hello"' \
      'recip to "ann@example.com" "SMTP:ann@example.com"' \
      'file "C:\\out\\r.pdf" "r.pdf" position=-1' 'logoff session=1 ui=UI flags=0')
    echo "test-windows.sh: the installed $bits-bit program's dry run:"
    echo "$trace"
    [ "$(echo "$trace" | sed -E 's/ui=[0-9]+/ui=UI/')" = "$expected" ] ||
      fail "the installed program's dry run differs from: $expected"
  fi

  "$wine" msiexec /x "$package" /qn </dev/null || fail "msiexec /x $msi failed"
  [ ! -e "$folder/mailprep.exe" ] || fail "$msi left $folder/mailprep.exe behind"
  [ -z "$(uninstall_entries "$bits")" ] || fail "$msi left its uninstall entry behind"
  echo "test-windows.sh: $msi removed again ($((SECONDS - started)) s)"
}

run_tests() {
  local started=$SECONDS
  ctest --test-dir "$1" --output-on-failure --timeout 120 -j2
  echo "test-windows.sh: $1: the tests took $((SECONDS - started)) s under Wine"
}

use_prefix build-windows
run_tests build-windows
test_installer build-windows "Program Files" 64 yes

use_prefix build-windows-i686
if [ "$runs_32_bit" = yes ]; then
  run_tests build-windows-i686
else
  echo "test-windows.sh: this kernel runs no 32-bit x86 code (IA-32 emulation is off), and" \
    "Debian 12's qemu-user cannot run Wine in its place: the 32-bit program's tests and installed" \
    "dry run are left out; its build (warnings as errors), its records' layout and its" \
    "MAPI32.DLL's exports were checked"
fi
test_installer build-windows-i686 "Program Files (x86)" 32 "$runs_32_bit"
