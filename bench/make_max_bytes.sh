#!/bin/bash
# gifloom-cli make --max-bytes on the harness's 13 photos at 640x480: the file made without a
# limit, then with a limit of 60% of it (time, memory, size, PSNR and SSIM against the harness's
# Lanczos reference frames), and gifski on those frames at the highest quality that fits the
# same limit.
#
#   GIFLOOM_CLI=build/bin/gifloom-cli GIFSKI=path/to/gifski bench/make_max_bytes.sh [RUNS]
#
# Needs what ../shared/bench/run.sh needs (python3-pil, python3-numpy, GNU time). Scratch files
# go to $BENCH_WORK (default /tmp/bench-max-bytes).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
harness=${BENCH_HARNESS:-$here/../../shared/bench}
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
gifski=${GIFSKI:-}
work=${BENCH_WORK:-/tmp/bench-max-bytes}
runs=${1:-3}
python=/usr/bin/python3
mkdir -p "$work"

# shellcheck source=bench/harness_photos.sh
. "$here/harness_photos.sh"
harness_references

quality() { "$python" "$harness/quality.py" "$1" "${ref_files[@]}" | tr '\n' ' '; }
make() { "$cli" make --force --size 640x480 --interval 0.5 "$@" "${pictures[@]}"; }

make -o "$work/plain.gif"
plain=$(stat -c %s "$work/plain.gif")
limit=$((plain * 6 / 10))
echo "without a limit: $plain bytes; $(quality "$work/plain.gif")"
echo "limit (60%): $limit bytes"
for _ in $(seq "$runs"); do
    /usr/bin/time -f "  without a limit: %e s wall, %U s user, %M KB peak" \
        "$cli" make --force --size 640x480 --interval 0.5 -o "$work/plain.gif" "${pictures[@]}"
    /usr/bin/time -f "  --max-bytes:     %e s wall, %U s user, %M KB peak" \
        "$cli" make --force --size 640x480 --interval 0.5 --max-bytes "$limit" -o "$work/within.gif" \
        "${pictures[@]}" 2>&1 | grep -v PSNR
done
echo "--max-bytes $limit: $(stat -c %s "$work/within.gif") bytes; $(quality "$work/within.gif")"

[ -n "$gifski" ] || exit 0
# The highest quality whose file fits, and the one above it for comparison.
over=""
for q in $(seq 90 -1 30); do
    "$gifski" --quiet --fps 2 --quality "$q" --no-sort -W 640 -H 480 --repeat 0 \
        -o "$work/gifski.gif" "${ref_files[@]}"
    bytes=$(stat -c %s "$work/gifski.gif")
    if [ "$bytes" -le "$limit" ]; then
        echo "gifski --quality $q: $bytes bytes; $(quality "$work/gifski.gif")"
        [ -z "$over" ] || echo "gifski --quality $over: $(stat -c %s "$work/gifski-over.gif")" \
            "bytes, over the limit; $(quality "$work/gifski-over.gif")"
        break
    fi
    over=$q
    mv "$work/gifski.gif" "$work/gifski-over.gif"
done
