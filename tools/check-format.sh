#!/usr/bin/env bash
# Fails when a tracked C++ file is not in the shape .clang-format gives it, naming the files.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
