#!/usr/bin/env bash
# At 200 % on a 1600 x 1000 screen the window (872 x 572 at 100 %) would reach past the
# screen's edges: the program starts again at the largest quarter step that fits, 150 %,
# and centres the window. Run on an X server of that size (xvfb-run -s "-screen 0 1600x1000x24").
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime QT_SCALE_FACTOR=2
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM PIXVANE_SCALE_FITTED
"$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pixvane$' | head -n 1)
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
grep -q 'Geometry: 1308x858' <<<"$geometry"
grep -q 'Position: 14[67],7[12] ' <<<"$geometry"
kill -0 "$pid"
