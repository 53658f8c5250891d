#!/usr/bin/env bash
# Builds and runs every test: the default build and the sanitizer build (AddressSanitizer +
# UndefinedBehaviorSanitizer). Usage: scripts/test.sh [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

presets=("$@")
if (( ${#presets[@]} == 0 )); then presets=(default asan); fi

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  start=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== ${preset}: test"
  ctest --preset "$preset"
  echo "=== ${preset}: done in $(( $(date +%s) - start )) s"
done
