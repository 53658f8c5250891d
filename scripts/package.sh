#!/usr/bin/env bash
# Makes the install packages from a build: the Debian packages of the default preset
# (build/default/packages/*.deb: libvorirudore<soversion>, libvorirudore-dev, vorirudore-tools),
# or with --mingw the Windows zip of the mingw preset (build/mingw/packages/vorirudore-*-win32.zip:
# the DLL, its import library, the static library, the headers, the CMake and pkg-config files,
# vor.exe). Builds what is missing first.
# Usage: scripts/package.sh [--mingw]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
if [[ "${1:-}" == "--mingw" ]]; then preset=mingw; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
(cd "build/$preset" && cpack)
ls -l "build/$preset/packages/"*.{deb,zip} 2>/dev/null || true
