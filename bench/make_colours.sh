#!/bin/bash
# gifloom-cli make's colour and loss settings (--lossy, --colors, --dither) beside gifsicle and
# gifski at equal bytes, on the harness's 13 photos at 640x480. For each file make writes, each
# peer's knob is bisected for the setting whose file comes nearest to make's size: gifsicle
# --lossy and gifsicle --colors re-coding make's --exact GIF (gifsicle -O3, as its users run
# it), and gifski --quality on the harness's reference frames (already scaled). Bytes, PSNR
# and SSIM against those reference frames (Lanczos, ScaleToFit, centred on black).
#
#   GIFLOOM_CLI=build/bin/gifloom-cli GIFSKI=path/to/gifski bench/make_colours.sh [SETTING]...
#
# SETTING is make's options in one word, such as "--lossy 400" or "--colors 64 --dither 1";
# "" is make's default. Without any, a list of settings from exact to the most lossy. Needs
# what ../shared/bench/run.sh needs (python3-pil, python3-numpy, gifsicle); without GIFSKI
# no gifski rows. Scratch files go to $BENCH_WORK (default /tmp/bench-colours). Quality
# figures only: no timing is taken.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
harness=${BENCH_HARNESS:-$here/../../shared/bench}
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
gifski=${GIFSKI:-}
gifsicle=${GIFSICLE:-gifsicle}
python=${BENCH_PYTHON:-/usr/bin/python3}
work=${BENCH_WORK:-/tmp/bench-colours}
mkdir -p "$work"
# Peers' files from an earlier run may stem from another make: each run codes them afresh.
rm -f "$work"/peer-*.gif

if [ $# -gt 0 ]; then
    settings=("$@")
else
    settings=("--exact" "" "--lossy 400" "--lossy 2000" "--colors 64" "--colors 64 --dither 1"
        "--colors 16 --dither 1")
fi

# shellcheck source=bench/harness_photos.sh
. "$here/harness_photos.sh"
harness_references

# "PSNR SSIM" of a GIF against the reference frames.
quality() {
    "$python" "$harness/quality.py" --json "$1" "${ref_files[@]}" |
        "$python" -c 'import json, sys; r = json.load(sys.stdin); print(r["psnr_mean"], r["ssim_mean"])'
}

make_gif() {
    local out=$1
    shift
    "$cli" make --force --size 640x480 --interval 0.5 "$@" -o "$out" "${pictures[@]}" 2>/dev/null
}

# Codes the photos with a peer's knob at value, once a run; prints the file's bytes.
peer_file() { echo "$work/peer-$1-$2.gif"; }
encode() {
    local kind=$1 value=$2 out
    out=$(peer_file "$kind" "$value")
    if [ ! -f "$out" ]; then
        case $kind in
            lossy) "$gifsicle" -O3 --lossy="$value" "$work/exact.gif" -o "$out" ;;
            colors) "$gifsicle" -O3 --colors "$value" "$work/exact.gif" -o "$out" ;;
            gifski)
                "$gifski" --quiet --fps 2 --quality "$value" --no-sort -W 640 -H 480 --repeat 0 \
                    -o "$out" "${ref_files[@]}"
                ;;
        esac
    fi
    stat -c %s "$out"
}

# The knob's value in LO..HI whose file comes nearest to TARGET bytes, by bisection; RISING
# says whether the bytes grow with the value (gifsicle's --lossy makes them fall).
nearest() {
    local kind=$1 lo=$2 hi=$3 rising=$4 target=$5 mid bytes
    while ((hi - lo > 1)); do
        mid=$(((lo + hi) / 2))
        bytes=$(encode "$kind" "$mid")
        if { ((rising)) && ((bytes < target)); } || { ((!rising)) && ((bytes > target)); }; then
            lo=$mid
        else
            hi=$mid
        fi
    done
    local low high
    low=$(encode "$kind" "$lo")
    high=$(encode "$kind" "$hi")
    if (((low > target ? low - target : target - low) <= (high > target ? high - target : target - high))); then
        echo "$lo"
    else
        echo "$hi"
    fi
}

grouped() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }

row() {
    local label=$1 file=$2 target=$3 bytes psnr ssim
    bytes=$(stat -c %s "$file")
    read -r psnr ssim < <(quality "$file")
    awk -v l="$label" -v b="$(grouped "$bytes")" -v d="$bytes" -v t="$target" -v p="$psnr" \
        -v s="$ssim" 'BEGIN { printf "| %s | %s | %+.1f%% | %s | %s |\n", l, b, 100 * (d - t) / t, p, s }'
}

make_gif "$work/exact.gif" --exact
echo "13 photos at 640x480; $("$gifsicle" --version | head -1)${gifski:+; gifski $("$gifski" --version 2>/dev/null | head -1)}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| tool and setting | bytes | bytes against make's | PSNR dB (mean) | SSIM (mean) |"
echo "|---|---|---|---|---|"
for setting in "${settings[@]}"; do
    read -r -a options <<<"$setting"
    file="$work/make-$(tr -c 'a-z0-9' _ <<<"${setting:-default}").gif"
    make_gif "$file" "${options[@]}"
    target=$(stat -c %s "$file")
    row "**make ${setting:-(default)}**" "$file" "$target"
    value=$(nearest lossy 0 400 0 "$target")
    row "gifsicle -O3 --lossy=$value" "$(peer_file lossy "$value")" "$target"
    value=$(nearest colors 2 256 1 "$target")
    row "gifsicle -O3 --colors $value" "$(peer_file colors "$value")" "$target"
    if [ -n "$gifski" ]; then
        value=$(nearest gifski 1 100 1 "$target")
        row "gifski --quality $value" "$(peer_file gifski "$value")" "$target"
    fi
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
