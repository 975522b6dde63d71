#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; quick when all are there.
#   scripts/install-deps.sh          build, run and test (the tests make their clips with ffmpeg;
#                                    the programs never start it)
#   scripts/install-deps.sh --bench  also the peers and photos of the benchmarks
#   scripts/install-deps.sh --package  also what making and checking the .deb needs
#   scripts/install-deps.sh --fuzz   also clang and its libFuzzer, for scripts/fuzz.sh
set -euo pipefail

# libheif1 reads HEIF (HEVC) and AVIF (AV1) through its built-in decoders, libjxl0.7 JPEG XL:
# libvips's modules load them only when such a picture is opened. libjxl-dev: a JPEG XL file
# is checked whole by its decoder before libvips's loader, which passes a cut one, is used.
packages=(
    cmake g++ pkg-config make
    qt6-base-dev libvips-dev libimagequant-dev libsqlite3-dev
    libgsf-1-dev libjpeg-dev nlohmann-json3-dev libjemalloc-dev libdeflate-dev
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    libheif1 libjxl0.7 libjxl-dev
    libgtest-dev libgmock-dev
    xvfb xauth xdotool libx11-dev fonts-dejavu-core
    python3 python3-pil python3-olefile python3-numpy imagemagick libvips-tools
    scdoc gzip locales appstream ffmpeg zsh fish
)
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = "--bench" ]; then
    packages+=(ffmpeg gifsicle time mate-backgrounds openbox xterm x11-apps)
fi
if [ "${1:-}" = "--package" ]; then
    packages+=(dpkg-dev file lintian debootstrap)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
