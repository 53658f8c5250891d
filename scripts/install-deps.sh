#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: scripts/install-deps.sh [--mingw]   (--mingw adds the Windows cross toolchain and wine)
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libpugixml-dev nlohmann-json3-dev libcli11-dev
  libssl-dev openssl libgcrypt20-dev libcurl4-openssl-dev
  python3 python3-pycryptodome python3-crcmod rhash curl hdparm nginx gdb clang-format
  clang-14 libclang-rt-14-dev
  protobuf-compiler libprotobuf-dev
)
mingw_packages=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386)

want_mingw=0
[[ "${1:-}" == "--mingw" ]] && want_mingw=1

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if (( want_mingw )); then
  for p in "${mingw_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
fi
if (( ${#missing[@]} == 0 )); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if (( want_mingw )) && ! dpkg --print-foreign-architectures | grep -q i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
