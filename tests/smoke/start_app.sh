#!/usr/bin/env bash
# Starts the program on the X server of xvfb-run under a fresh home folder, checks that
# its borderless 872 x 572 main window appears, then ends it.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
"$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pixvane$' | head -n 1)
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
grep -q 'Geometry: 872x572' <<<"$geometry"
test -d "$home/Documents/Pixvane/temp"
kill -0 "$pid"
