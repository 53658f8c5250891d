#!/usr/bin/env bash
# Makes the Debian packages of a finished build (cpack into WORK_DIR) and checks them without
# installing them: the three packages and their dependencies, what each holds, the soname, and the
# packaged vor answering --version.
# Usage: packages.sh BUILD_DIR WORK_DIR VERSION SOVERSION
set -euo pipefail
build_dir=$1 work=$2 version=$3 soversion=$4
rm -rf "$work"
mkdir -p "$work"
(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }

fail() { echo "packages: $*" >&2; exit 1; }
library="$work/out/libvorirudore${soversion}_${version}_amd64.deb"
dev="$work/out/libvorirudore-dev_${version}_amd64.deb"
tools="$work/out/vorirudore-tools_${version}_amd64.deb"
arch=$(dpkg --print-architecture)
library=${library/amd64/$arch} dev=${dev/amd64/$arch} tools=${tools/amd64/$arch}
for deb in "$library" "$dev" "$tools"; do [[ -f "$deb" ]] || fail "missing $(basename "$deb")"; done

dev_depends=$(dpkg-deb -f "$dev" Depends)
for want in "libvorirudore${soversion} (= ${version})" "vorirudore-tools (= ${version})" zlib1g-dev libssl-dev \
            libpugixml-dev; do
  [[ "$dev_depends" == *"$want"* ]] || fail "libvorirudore-dev does not depend on $want: $dev_depends"
done
for deb in "$library" "$tools"; do
  [[ "$(dpkg-deb -f "$deb" Depends)" == *libssl3* ]] || fail "$(basename "$deb") does not depend on libssl3"
done

# Each package's files, unpacked side by side as apt would put them.
for deb in "$library" "$dev" "$tools"; do dpkg-deb -x "$deb" "$work/root"; done
expect() {  # package, path
  local files
  files=$(dpkg-deb -c "$1")
  grep -q " \./$2\( \|$\)" <<<"$files" || fail "$(basename "$1") does not hold /$2"
}
expect "$library" "usr/lib/libvorirudore.so.${soversion}"
expect "$library" "usr/lib/libvorirudore.so.${version}"
expect "$dev" "usr/lib/libvorirudore.so"
expect "$dev" "usr/lib/libvorirudore.a"
expect "$dev" "usr/include/vorirudore/vor/startup.h"
expect "$dev" "usr/include/vorirudore/vor/remoting/bin_message.h"
expect "$dev" "usr/lib/cmake/vorirudore/vorirudoreConfig.cmake"
expect "$dev" "usr/lib/cmake/vorirudore/vorirudoreConfigVersion.cmake"
expect "$dev" "usr/lib/cmake/vorirudore/VorService.cmake"
expect "$dev" "usr/lib/pkgconfig/vorirudore.pc"
expect "$tools" "usr/bin/vor"
dev_files=$(dpkg-deb -c "$dev")
if grep -q -e '/sample/' -e '_test_util\.h' -e '/posix/' <<<"$dev_files"; then fail "libvorirudore-dev holds test or sample headers"; fi
soname=$(readelf -d "$work/root/usr/lib/libvorirudore.so.${version}" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ "$soname" == "libvorirudore.so.${soversion}" ]] || fail "soname is $soname"
"$work/root/usr/bin/vor" --version | grep -q "^vor ${version}$" || fail "the packaged vor does not say its version"
echo "packages: ok ($(cd "$work/out" && ls ./*.deb | tr '\n' ' '))"
