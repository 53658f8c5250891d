#!/usr/bin/env bash
# The main job: builds the library and the `vor` program, then runs `vor demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vor >/dev/null
exec build/default/tools/vor demo
