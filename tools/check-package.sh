#!/usr/bin/env bash
# Checks a built Debian package without installing it on this machine: its files against
# packaging/files.txt, the programs' library search paths, that the unpacked
# pixvane-convert converts a photo and the window program reads its installed language
# files, the desktop entry and metainfo, and that installing and removing it with dpkg in
# a throw-away root leaves nothing behind.
#   tools/check-package.sh PACKAGE.deb      (run from anywhere; photos from ../shared/testdata)
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/.."
photo=../shared/testdata/heic/oiio/IMG_7702_small.heic
scratch=$(mktemp -d)
cleanup() {
    [[ -n "${app:-}" ]] && kill -- "-$app" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
private=usr/lib/$multiarch/pixvane

expected="$scratch/expected"
grep -v '^#' packaging/files.txt | sed "s|@MULTIARCH@|$multiarch|" >"$expected"

# What the package holds.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
find "$root" -mindepth 1 \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort >"$scratch/unpacked"
diff -u "$expected" "$scratch/unpacked" || fail "the package's files differ from packaging/files.txt (- expected, + packed)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libheif1 libqt6widgets6 fonts-wine fonts-noto-cjk; do
    [[ ",$depends," == *[,\ ]$needed[,\ ]* ]] || fail "Depends lacks $needed: $depends"
done

recommends=$(dpkg-deb -f "$deb" Recommends)
[[ ",$recommends," == *[,\ ]python3-nautilus[,\ ]* ]] || fail "Recommends lacks python3-nautilus: $recommends"

# The programs look for the decoder library in its own folder, the libraries beside
# themselves, and nowhere else.
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
for program in pixvane pixvane-convert pixvane-thumbnailer; do
    found=$(runpath "$root/usr/bin/$program")
    [[ "$found" == "\$ORIGIN/../lib/$multiarch/pixvane" ]] || fail "$program searches [$found]"
done
for library in "$root/$private"/*.so; do
    found=$(runpath "$library")
    [[ "$found" == '$ORIGIN' ]] || fail "$(basename "$library") searches [$found]"
done
if readelf -d "$root/usr/bin/pixvane-convert" | grep -q '(RPATH)'; then fail "pixvane-convert has an RPATH"; fi

# The unpacked command line converts a photo, finding its library by its search path alone.
out="$scratch/out"
env -u LD_LIBRARY_PATH HOME="$scratch/home" "$root/usr/bin/pixvane-convert" -o "$out" "$photo" \
    || fail "the unpacked pixvane-convert did not convert $photo"
jpeg="$out/$(basename "${photo%.*}").jpg"
[[ "$(head -c 3 "$jpeg" | od -An -tx1 | tr -d ' ')" == ffd8ff ]] || fail "no JPEG at $jpeg"
# The thumbnailer the file managers are told of makes a PNG of that photo.
thumbnailer="$root/usr/share/thumbnailers/pixvane.thumbnailer"
grep -qx 'Exec=pixvane-thumbnailer -s %s %i %o' "$thumbnailer" || fail "$thumbnailer runs no pixvane-thumbnailer"
env -u LD_LIBRARY_PATH "$root/usr/bin/pixvane-thumbnailer" -s 128 "$photo" "$scratch/thumbnail.png" \
    || fail "the unpacked pixvane-thumbnailer did not make a thumbnail of $photo"
[[ "$(head -c 4 "$scratch/thumbnail.png" | od -An -tx1 | tr -d ' ')" == 89504e47 ]] || fail "no PNG thumbnail"
gzip -dc "$root/usr/share/man/man1/pixvane-convert.1.gz" | grep -q 'quality' \
    || fail "the manual page of pixvane-convert does not describe its options"

# The unpacked window program reads its texts from share/pixvane/lang/.
if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
    trace="$scratch/trace"
    mkdir -m 700 -p "$scratch/runtime"
    # In a process group of its own, so the program ends with strace.
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen \
        setsid strace -f -qq -e trace=openat -o "$trace" "$root/usr/bin/pixvane" &
    app=$!
    language="$root/usr/share/pixvane/lang/EN.ini"
    for _ in $(seq 1 300); do
        grep -q "\"$language\".* = [0-9]" "$trace" 2>/dev/null && break
        sleep 0.1
    done
    kill -- "-$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
    grep -q "\"$language\".* = [0-9]" "$trace" || fail "the window program did not open $language"
else
    echo "strace is missing or may not trace here: the language files' lookup is not checked" >&2
fi

desktop-file-validate "$root/usr/share/applications/pixvane.desktop" || fail "desktop-file-validate rejects the entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pixvane.Pixvane.metainfo.xml" >/dev/null \
    || fail "appstreamcli rejects the metainfo"

# Installed and removed by dpkg, as apt does it, in an empty root: dpkg lists every file
# of packaging/files.txt as the package's, and removing the package leaves none of them,
# nor any folder it made.
system="$scratch/system"
mkdir -p "$system/var/lib/dpkg/info" "$system/var/lib/dpkg/updates" "$system/var/lib/dpkg/triggers"
touch "$system/var/lib/dpkg/status"
# The root has no other package, so none of the dependencies (which dpkg names on its log).
dpkg --root="$system" --force-depends --force-script-chrootless -i "$deb" >"$scratch/dpkg.log" 2>&1 \
    || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg --root="$system" -L pixvane | while read -r path; do
    [[ -f "$system$path" || -L "$system$path" ]] && echo "$path"
done | LC_ALL=C sort >"$scratch/listed"
diff -u "$expected" "$scratch/listed" || fail "dpkg lists other files than packaging/files.txt (- expected, + listed)"
dpkg --root="$system" --force-depends --force-script-chrootless -r pixvane >"$scratch/dpkg.log" 2>&1 \
    || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not remove the package"; }
left=$(find "$system" -mindepth 1 -not -path "$system/var" -not -path "$system/var/lib" -not -path "$system/var/lib/dpkg*")
[[ -z "$left" ]] || fail "removing the package left: $left"
echo "package $(basename "$deb"): all checks passed"
