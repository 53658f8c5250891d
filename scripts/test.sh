#!/usr/bin/env bash
# Builds and runs every test: the format and layer checks, the default build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), the ThreadSanitizer build of the test programs
# that start threads (only what they need is built), the 32-bit Windows build (mingw-w64,
# tests under wine), and the fuzz smoke run (clang: the libFuzzer targets over their seeds, then
# fuzzing briefly each; see fuzz/CMakeLists.txt).
# Usage: scripts/test.sh [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if (( ${#presets[@]} == 0 )); then presets=(default asan tsan mingw fuzz); fi

deps_flags=()
for preset in "${presets[@]}"; do
  if [[ "$preset" == mingw ]]; then deps_flags=(--mingw); fi
done
scripts/install-deps.sh "${deps_flags[@]}"

# The test programs whose tests start threads (sync, thread and main-thread facilities, the log,
# cookies and HTTP peers, dynamic types, channels and their timers, the sample server, and the
# command-line calls that the sample server answers).
tsan_programs=(vor_core_tests vor_platform_tests vor_remoting_tests vor_channels_tests vor_net_tests
               vor_log_tests vor_sample_tests vor_vortool_tests)
tsan_labels=$(IFS='|'; echo "^(${tsan_programs[*]})\$")

echo "=== format and layers"
scripts/check-format.sh
scripts/check-layers.py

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
    cmake --build --preset "$preset" --target "${tsan_programs[@]}"
  else
    cmake --build --preset "$preset"
  fi
  built=$(date +%s)
  echo "=== ${preset}: test"
  if [[ "$preset" == mingw ]]; then
    run_wine_tests
  elif [[ "$preset" == tsan ]]; then
    ctest --preset "$preset" -L "$tsan_labels"
  else
    ctest --preset "$preset"
  fi
  end=$(date +%s)
  echo "=== ${preset}: built in $(( built - start )) s, tested in $(( end - built )) s"
done
