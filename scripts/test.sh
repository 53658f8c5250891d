#!/usr/bin/env bash
# Builds and runs every test: the default build, the sanitizer build (AddressSanitizer +
# UndefinedBehaviorSanitizer), and the ThreadSanitizer build of the tests that run threads of the
# library (the channel tests: probing timers; only what they need is built).
# Usage: scripts/test.sh [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

presets=("$@")
if (( ${#presets[@]} == 0 )); then presets=(default asan tsan); fi

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  start=$(date +%s)
  cmake --preset "$preset" >/dev/null
  if [[ "$preset" == tsan ]]; then
    cmake --build --preset "$preset" --target vor_channels_tests
  else
    cmake --build --preset "$preset"
  fi
  echo "=== ${preset}: test"
  if [[ "$preset" == tsan ]]; then
    ctest --preset "$preset" -L vor_channels_tests
  else
    ctest --preset "$preset"
  fi
  echo "=== ${preset}: done in $(( $(date +%s) - start )) s"
done
