#!/usr/bin/env bash
# Builds and runs every test: the default build, the sanitizer build (AddressSanitizer +
# UndefinedBehaviorSanitizer), the ThreadSanitizer build of the tests that run threads of the
# library (the channel tests: probing timers; only what they need is built), and the 32-bit Windows
# build (mingw-w64, tests under wine).
# Usage: scripts/test.sh [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if (( ${#presets[@]} == 0 )); then presets=(default asan tsan mingw); fi

deps_flags=()
for preset in "${presets[@]}"; do
  if [[ "$preset" == mingw ]]; then deps_flags=(--mingw); fi
done
scripts/install-deps.sh "${deps_flags[@]}"

# Runs ctest for the mingw preset under wine: a fresh 32-bit prefix inside the build tree, a
# persistent wine server, and the prefix booted before ctest starts (otherwise wine's background
# processes inherit ctest's pipes and test discovery hangs). The server is stopped on the way out.
run_wine_tests() {
  local build=build/mingw
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX="$PWD/$build/wineprefix"
  # A server still running for an earlier prefix would be orphaned by the removal: stop it first.
  if [[ -d "$WINEPREFIX" ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver -p
  trap 'wineserver -k || true' EXIT
  wineboot -i </dev/null >/dev/null 2>&1
  # Now and then (well under one process in a thousand) wine itself dies with SIGSEGV while a test
  # program that has passed is exiting. Failed tests get one more run, in plain sight.
  if ! ctest --preset mingw; then
    echo "=== mingw: running the failed tests once more"
    ctest --preset mingw --rerun-failed
  fi
}

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  start=$(date +%s)
  cmake --preset "$preset" >/dev/null
  if [[ "$preset" == tsan ]]; then
    cmake --build --preset "$preset" --target vor_channels_tests
  else
    cmake --build --preset "$preset"
  fi
  built=$(date +%s)
  echo "=== ${preset}: test"
  if [[ "$preset" == mingw ]]; then
    run_wine_tests
  elif [[ "$preset" == tsan ]]; then
    ctest --preset "$preset" -L vor_channels_tests
  else
    ctest --preset "$preset"
  fi
  end=$(date +%s)
  echo "=== ${preset}: built in $(( built - start )) s, tested in $(( end - built )) s"
done
