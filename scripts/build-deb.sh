#!/usr/bin/env bash
# Builds the Debian package keyline_<version>_amd64.deb in build-deb/ (installs what it needs).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh" package
cd "$top/build-deb"
cpack -G DEB >/dev/null
ls -1 "$top"/build-deb/keyline_*.deb
