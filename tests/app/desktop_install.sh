#!/usr/bin/env bash
# Installs the built program into a scratch DESTDIR and checks what the desktop sees: the
# entry and the software-centre data pass their validators, every icon has its size, the
# window carries the class the entry names, and uninstall leaves none of it behind.
#   desktop_install.sh BUILD_DIR SOURCE_DIR      (needs an X server: run under xvfb-run)
set -euo pipefail
build=$1
source=$2
prefix=/usr/local
scratch=$(mktemp -d)
manifest="$build/install_manifest.txt"
saved_manifest="$scratch/manifest.saved"
[[ -f "$manifest" ]] && cp "$manifest" "$saved_manifest"
cleanup() {
    [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null || true
    # A real install's manifest stays the one its uninstall needs.
    if [[ -f "$saved_manifest" ]]; then cp "$saved_manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
share="$root$prefix/share"

desktop="$share/applications/pixvane.desktop"
[[ -f "$desktop" ]] || fail "no $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
metainfo="$share/metainfo/org.pixvane.Pixvane.metainfo.xml"
[[ -f "$metainfo" ]] || fail "no $metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"

icon_name=$(sed -n 's/^Icon=//p' "$desktop")
svg="$share/icons/hicolor/scalable/apps/$icon_name.svg"
grep -q '<svg' "$svg" || fail "no scalable icon at $svg"
for size in 16 22 24 32 48 64 128 256 512; do
    png="$share/icons/hicolor/${size}x${size}/apps/$icon_name.png"
    [[ -f "$png" ]] || fail "no ${size}x${size} icon"
    # PNG width and height: big-endian words at bytes 16 and 20 of the header chunk.
    read -r width height < <(od -An -j16 -N8 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ "$width $height" == "$size $size" ]] || fail "${size}x${size} icon is ${width}x${height}"
done

# The programs run from bin/, finding the decoder library in its own folder.
library=$(find "$root$prefix" -name libcorvex.so -printf '%h')
[[ "$library" == "$root$prefix"/lib*/pixvane ]] || fail "the decoder library is not in a pixvane folder of lib: $library"
for folder in "$root$prefix/bin" "$library"; do
    "$source/tests/app/library_search_paths.sh" "$folder" >/dev/null || fail "installed files in $folder search the working folder"
done
[[ -f "$root$prefix/share/pixvane/lang/EN.ini" ]] || fail "no language files under share/pixvane/lang"
"$root$prefix/bin/pixvane-convert" --version | grep -q '^pixvane-convert ' || fail "installed pixvane-convert does not run"

# The window's class is the one the entry names, so the desktop ties the window to it.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[[ -n "$wm_class" ]] || fail "the entry names no StartupWMClass"
mkdir -p "$scratch/runtime"; chmod 700 "$scratch/runtime"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb "$root$prefix/bin/pixvane" &
app=$!
# Up to 30 s: beside the suite's heavy tests on two cores, a first start can be slow.
found=""
for _ in $(seq 1 300); do
    found=$(xdotool search --class "^$wm_class\$" 2>/dev/null | head -n1 || true)
    [[ -n "$found" ]] && break
    sleep 0.1
done
[[ -n "$found" ]] || fail "no window of class $wm_class appeared"
kill "$app"; wait "$app" 2>/dev/null || true; app=""

DESTDIR="$root" cmake --build "$build" --target uninstall >/dev/null
left=$(find "$root" -type f -o -type l)
[[ -z "$left" ]] || fail "uninstall left: $left"
for folder in "$library" "$root$prefix/share/pixvane" "$root$prefix/share/doc/pixvane"; do
    [[ ! -e "$folder" ]] || fail "uninstall left the program's folder $folder"
done
echo "desktop install: all checks passed"
