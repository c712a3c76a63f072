#!/usr/bin/env bash
# Converts one photo through the program's windows as a user would, on the X server of
# xvfb-run: home page, single-photo button, file dialog (the path typed in), conversion
# page with its preview, folder dialog, Start, finish dialog, back home. Then checks that
# the JPEG written is complete and upright.
#   e2e_single.sh PROGRAM CHECKER PHOTO [SCREENSHOT_TOOL PREFIX]
# With the last two, pictures of the screen are saved as PREFIX-<step>.png on the way.
set -euo pipefail
program=$1
checker=$2
photo=$(realpath "$3")
shots=${4:-}
prefix=${5:-}
test -f "$photo" || { echo "photo missing: $photo (the test photos live in ../shared/testdata)"; exit 1; }

home=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
out=$home/out
mkdir -p "$out"

step() { echo "-- $*"; }
shot() { if [ -n "$prefix" ]; then sleep 0.3; "$shots" --screen "$prefix-$1.png" >/dev/null; fi; }
# A click at a point given in the window's own 100 % coordinates.
click() { xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)); sleep 0.2; xdotool click 1; }
wait_window() { timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1 || ! xdotool search --onlyvisible --name "$2" | grep -qx "$1"; }
# Types a path into a file dialog and confirms it; Enter may first only close the
# name box's completion list.
type_path() {
    local dialog=$1 title=$2 path=$3
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 20 "$path"
    for _ in 1 2 3; do
        xdotool key Return
        sleep 0.5
        if gone "$dialog" "$title"; then return 0; fi
    done
    echo "the dialog \"$title\" did not take $path"
    return 1
}

"$program" &
pid=$!
step "start the program"
main=$(wait_window '^Pixvane$')
eval "$(xdotool getwindowgeometry --shell "$main")"
scale=$((WIDTH / 872))
echo "main window ${WIDTH}x${HEIGHT}, scale $scale"

step "home page: the single-photo button"
sleep 0.5
click "$main" 662 188
sleep 0.5
shot select

step "selection page: the add button, then the file dialog"
click "$main" 437 258
dialog=$(wait_window '^Select heic files$')
test -n "$dialog"
type_path "$dialog" '^Select heic files$' "$photo"

step "conversion page: wait for the preview"
sleep 3
shot convert

step "choose the output folder"
click "$main" 733 396
dialog=$(wait_window '^Save Folder$')
test -n "$dialog"
type_path "$dialog" '^Save Folder$' "$out"

step "Start"
click "$main" 558 461
finish=
for _ in $(seq 1 100); do
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$window")"
        if [ "$WIDTH" -eq $((551 * scale)) ] && [ "$HEIGHT" -eq $((277 * scale)) ]; then finish=$window; fi
    done
    [ -n "$finish" ] && break
    sleep 0.2
done
test -n "$finish" || { echo "no finish dialog"; exit 1; }
shot finish

step "finish dialog: Close"
click "$finish" 480 256
sleep 0.5
if xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$finish"; then
    echo "the finish dialog is still open"
    exit 1
fi
shot home

step "the JPEG written"
name=$(basename "$photo")
jpeg=$out/${name%.*}.jpg
ls -l "$out"
"$checker" "$jpeg" "$photo"
kill -0 "$pid"
