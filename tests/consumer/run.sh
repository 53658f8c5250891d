#!/usr/bin/env bash
# Installs a finished build into a fresh prefix and uses it from outside the tree, as a user would:
#   - package/: find_package(vorirudore), the README's shop description through vor_add_service
#     (the installed `vor codegen`) with the README's in-process example over the static library,
#     and a message round trip over the shared library;
#   - pkg-config: the message round trip built with `pkg-config --cflags --libs` (shared) and with
#     `pkg-config --static` against the static library;
#   - subdirectory/: the source tree added with add_subdirectory (configured only).
# Usage: run.sh SOURCE_DIR BUILD_DIR WORK_DIR [C++ compiler] [CMake generator]
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3
cxx=${4:-c++}
generator=${5:-Ninja}
here="$source_dir/tests/consumer"
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
echo "== install into $prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"
version=$("$prefix/bin/vor" --version)
echo "$version"
# The version, then the build's features.
grep -q '^vor [0-9]' <<<"$version"
grep -q '^target: Linux .*, TLS: OpenSSL 3' <<<"$version"
# Every header that an installed header includes is installed too.
(cd "$prefix/include/vorirudore" && grep -rho '#include "[^"]*"' . | sort -u | sed 's/#include "\(.*\)"/\1/' |
  while read -r header; do
    if [[ ! -f "$header" ]]; then echo "installed headers include $header, which is not installed" >&2; exit 1; fi
  done)

# The README's service description and its in-process example.
awk '/^```xml$/{on=1; next} /^```$/{if (on) exit} on' "$source_dir/README.md" >"$work/shop.rodl"
awk '/^```cpp$/{on=1; text=""; next} /^```$/{if (on && text ~ /TROInProcessChannel/) {printf "%s", text; exit} on=0; next}
     on {text = text $0 "\n"}' "$source_dir/README.md" >"$work/shop_inprocess.cpp"
grep -q '<Library' "$work/shop.rodl"
grep -q 'TROInProcessChannel' "$work/shop_inprocess.cpp"

echo "== find_package"
cmake -S "$here/package" -B "$work/package" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=${launcher[0]}} \
  -DCMAKE_PREFIX_PATH="$prefix" -DSHOP_SOURCE="$work/shop_inprocess.cpp" -DSHOP_DESCRIPTION="$work/shop.rodl" \
  >"$work/package.log"
cmake --build "$work/package" >>"$work/package.log"
test -f "$work/package/vor_generated/shop_inprocess/Shop.h"
"$work/package/shop_inprocess" && echo "in-process service: ok"
"$work/package/roundtrip_shared"
# The shared program found the installed library (the build tree's rpath points there).
ldd "$work/package/roundtrip_shared" | grep -q "$prefix/.*libvorirudore.so"

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir vorirudore)
# shellcheck disable=SC2046
"${launcher[@]}" "$cxx" -std=c++20 -o "$work/roundtrip_pc_shared" "$here/message_roundtrip.cpp" \
  $(pkg-config --cflags --libs vorirudore) -Wl,-rpath,"$libdir"
"$work/roundtrip_pc_shared"
# Static, as the README says: the archive, then what it needs (pkg-config --static).
# shellcheck disable=SC2046
"${launcher[@]}" "$cxx" -std=c++20 -o "$work/roundtrip_pc_static" "$here/message_roundtrip.cpp" \
  $(pkg-config --cflags vorirudore) -Wl,--as-needed -Wl,-Bstatic -lvorirudore -Wl,-Bdynamic \
  $(pkg-config --static --libs vorirudore)
if ldd "$work/roundtrip_pc_static" | grep -q libvorirudore; then
  echo "the static program loads the shared library" >&2
  exit 1
fi
"$work/roundtrip_pc_static"

echo "== subdirectory"
cmake -S "$here/subdirectory" -B "$work/subdirectory" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DVOR_SOURCE="$source_dir" -DSHOP_SOURCE="$work/shop_inprocess.cpp" -DSHOP_DESCRIPTION="$work/shop.rodl" \
  >"$work/subdirectory.log" || { cat "$work/subdirectory.log"; exit 1; }
grep "subdirectory use: ok" "$work/subdirectory.log"
echo "consumer: all ok"
