#!/bin/bash
# The limit of gifloom-cli make, measured in the same run as make itself: bench_decode_only
# (the harness's 13 photos decoded with shrink-on-load into 640x480 on as many threads as
# make's pages, nothing else) and make of the same photos, taking turns, with wall time, CPU time and peak memory.
#
#   GIFLOOM_CLI=build/bin/gifloom-cli bench/make_limit.sh [RUNS] [WxH]
#
# DECODE_ONLY names the decode program (default build/bin/bench_decode_only beside the
# script's build); BENCH_PHOTOS other photos (shell words). Needs GNU time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
decode=${DECODE_ONLY:-$here/../build/bin/bench_decode_only}
runs=${1:-5}
size=${2:-640x480}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/harness_photos.sh
. "$here/harness_photos.sh"

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

: >"$work/decode" && : >"$work/make"
for ((i = 0; i < runs; i++)); do
    timed "$decode" "$size" "${pictures[@]}" >>"$work/decode"
    timed "$cli" make --force --size "$size" --interval 0.5 -o "$work/out.gif" "${pictures[@]}" \
        >>"$work/make"
done

echo "${#pictures[@]} photos into $size, $runs runs each, taking turns; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program | wall s (median) | CPU s (median) | peak RSS MB | x decode-only wall | x decode-only CPU |"
echo "|---|---|---|---|---|---|"
dw=$(median "$work/decode" 1) dc=$(median "$work/decode" 2)
for row in decode make; do
    w=$(median "$work/$row" 1) c=$(median "$work/$row" 2) m=$(sort -n -k3 "$work/$row" | tail -1 | cut -d' ' -f3)
    name=$([ "$row" = decode ] && echo "bench_decode_only" || echo "gifloom-cli make")
    awk -v n="$name" -v w="$w" -v c="$c" -v m="$m" -v dw="$dw" -v dc="$dc" \
        'BEGIN { printf "| %s | %.3f | %.3f | %d | %.2fx | %.2fx |\n", n, w, c, m, w / dw, c / dc }'
done
echo
echo "make's file: $(stat -c %s "$work/out.gif") bytes"
