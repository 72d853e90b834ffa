#!/usr/bin/env bash
# Installs what mailprep needs to build and test, on Debian 12, when it is missing; further
# packages named as arguments too.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libglib2.0-dev libglib2.0-bin
  gettext qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb
  dbus xdg-desktop-portal fuse3
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update
# Another apt run (an unattended upgrade, say) holds the lock for a while; wait for it.
"${run_as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
