#!/usr/bin/env bash
# Builds the Debian package zenmirl_VERSION_ARCH.deb from a Release tree in build/package (or the
# folder given), checks it with lintian (no errors) and its AppStream metadata, and prints its path:
# that path is all that goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
exec 3>&1 1>&2
scripts/setup.sh

tree=${1:-build/package}
# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound at
# start); the build type gives the optimisation, and the package strips the binaries.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENMIRL_WERROR=ON -DZENMIRL_UNIT_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$tree" -j "$(nproc)"
rm -f "$tree"/zenmirl_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
deb=$(ls "$tree"/zenmirl_*.deb)

# The metadata as installed: no network here, so the screenshot's address is not fetched.
appstreamcli validate --no-net --explain packaging/local.zenmirl.Zenmirl.metainfo.xml
lintian --fail-on error --info "$deb"
echo "$deb" >&3
