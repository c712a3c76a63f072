#!/usr/bin/env bash
# Builds the Debian package pixvane_<version>_<architecture>.deb from a clean Release
# build and prints its path (the build's own output goes to standard error). CPack's DEB
# generator packs what `cmake --install` puts in place under /usr; dpkg-shlibdeps gives
# the libraries it depends on.
#   tools/package.sh [BUILD_DIR]      (default build-package; made afresh every time)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
for tool in dpkg-buildflags dpkg-shlibdeps help2man file cpack; do
    command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (run tools/install-deps.sh)" >&2; exit 1; }
done
rm -rf "$build"
# Debian's hardening and optimisation flags, as its own package tools would pass them,
# with every hardening feature (immediate binding too).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
{
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPIXVANE_TESTS=OFF "${launcher[@]}"
    cmake --build "$build" -j"$(nproc)"
    (cd "$build" && cpack -G DEB)
} >&2
ls "$PWD/$build"/package/pixvane_*.deb
