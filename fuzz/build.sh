#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (-fsanitize=fuzzer,address,undefined) into build/fuzz/.
# Usage: fuzz/build.sh            then e.g.  build/fuzz/bin_message_fuzz -max_len=4096 -jobs=1 fuzz/corpus/bin_message
# (each target has its seed inputs in fuzz/corpus/<name without _fuzz>/).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/obj"
cxx=${CXX:-clang++}
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -I.)
# The layers as vor/layers.txt names them, the platform's posix and fake backends, the start-up.
sources=(vor/*.cpp vor/platform/posix/*.cpp vor/platform/fake/*.cpp)
while IFS=: read -r layer _; do
  sources+=(vor/"$layer"/*.cpp)
done < <(grep -E '^[a-z_]+:' vor/layers.txt)
objects=()
for src in "${sources[@]}"; do
  [[ -e "$src" && "$src" != *_test.cpp ]] || continue
  obj="$out/obj/${src//\//_}.o"
  if [[ ! -e "$obj" || "$src" -nt "$obj" || -n "$(find vor -name '*.h' -newer "$obj" -print -quit)" ]]; then
    echo "compiling $src"
    "$cxx" "${flags[@]}" -c "$src" -o "$obj"
  fi
  objects+=("$obj")
done
for target in fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  echo "linking $out/$name"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$target" "${objects[@]}" -lpugixml -lz -lpthread -o "$out/$name"
done
