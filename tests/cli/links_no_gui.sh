#!/usr/bin/env bash
# Fails when PROGRAM loads, directly or through its libraries, a GUI library: Qt's GUI or
# widgets, OpenGL or X. The command line runs without a display and starts faster without them.
#   links_no_gui.sh PROGRAM
set -euo pipefail
program=$1
libraries=$(ldd "$program")
# The loader must have resolved the program's own library, or the list proves nothing.
if ! grep -q 'libcorvex\.so => /' <<< "$libraries"; then
    echo "FAIL: ldd did not resolve $program's libraries:" >&2
    echo "$libraries" >&2
    exit 1
fi
if gui=$(grep -E 'lib(Qt6(Gui|Widgets|OpenGL)|GL|EGL|X11|xcb)\.so' <<< "$libraries"); then
    echo "FAIL: $program loads GUI libraries:" >&2
    echo "$gui" >&2
    exit 1
fi
echo "$program loads $(grep -c '=>' <<< "$libraries") shared libraries, none of them for a GUI"
