#!/usr/bin/env bash
# Installs what is missing, builds Pixvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPIXVANE_TESTS=OFF
cmake --build build -j"$(nproc)"
exec build/bin/pixvane
