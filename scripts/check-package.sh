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
echo "lintian: $(basename "$package") has no errors or warnings."
