#!/usr/bin/env bash
# Installs what is missing, builds Pixvane twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite on both builds; then builds
# the Debian package, has lintian check it and checks it in a throw-away root.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXVANE_WERROR=ON
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPIXVANE_SANITIZE=ON -DPIXVANE_WERROR=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"
deb=$(tools/package.sh build-package)
lintian --fail-on error "$deb"
tools/check-package.sh "$deb"
