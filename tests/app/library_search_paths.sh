#!/usr/bin/env bash
# Fails when a program or library in FOLDER would look for shared libraries in the current
# working folder: an empty or relative RUNPATH/RPATH entry makes the loader try whatever
# folder the user starts the program from, so a planted libjpeg.so.62 there would run.
#   library_search_paths.sh FOLDER
set -euo pipefail
folder=$1
checked=0
for file in "$folder"/*; do
    [[ -f "$file" && ! -L "$file" ]] || continue
    [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
    checked=$((checked + 1))
    paths=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [[ -n "$paths" ]] || continue
    # An empty entry shows as a leading, trailing or doubled colon.
    IFS=':' read -r -a entries <<< "$paths:"
    if [[ "$paths" == :* || "$paths" == *:: || "$paths" == *: ]]; then
        echo "FAIL: $file searches the working folder (search path [$paths])" >&2
        exit 1
    fi
    for entry in "${entries[@]}"; do
        if [[ "$entry" != '$ORIGIN'* && "$entry" != /* ]]; then
            echo "FAIL: $file has the relative search path entry '$entry'" >&2
            exit 1
        fi
    done
done
(( checked > 0 )) || { echo "FAIL: no program or library in $folder" >&2; exit 1; }
echo "$checked files: search paths only absolute or beside the file"
