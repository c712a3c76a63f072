#!/usr/bin/env bash
# Installs the Debian packages Pixvane needs to build, run and test, only those absent.
set -euo pipefail
packages=(
    build-essential cmake pkg-config clang-format
    qt6-base-dev qt6-qpa-plugins
    libheif-dev libdav1d-dev libjpeg62-turbo-dev libhpdf-dev libavcodec-dev libavformat-dev libswscale-dev libdeflate-dev zlib1g-dev libpng-dev libwebp-dev liblcms2-dev
    fonts-wine fonts-noto-cjk
    xvfb xauth xdotool x11-utils
    libheif-examples ffmpeg imagemagick webp poppler-utils qpdf libimage-exiftool-perl time
    desktop-file-utils appstream python3 heif-thumbnailer
    dpkg-dev file help2man lintian strace
)
missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    ((EUID == 0)) || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
