#!/usr/bin/env bash
# Builds the .deb from the build folder given (default: build) and fails on any lintian error or
# warning.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

rm -f "$build"/mailprep_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/mailprep_*.deb)
lintian --fail-on error,warning --tag-display-limit 0 "$package"
# The boxes in a Wayland session come through Qt's Wayland plugin, which shlibdeps cannot see.
if ! dpkg-deb --field "$package" Recommends | grep -qw qt6-wayland; then
  echo "$(basename "$package") does not recommend qt6-wayland" >&2
  exit 1
fi
echo "lintian: $(basename "$package") has no errors or warnings."
