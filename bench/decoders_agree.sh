#!/bin/bash
# Every GIF of the clip bench composed by Chromium, ffmpeg and libvips against the reference
# decoder: make's GIFs of the four clips (default, --exact, which the window's Save codes
# alike, and --max-bytes at gifski's bytes), make's edits (--all-pages unchanged, --reverse,
# --pages 0-9,21-), --exact and optimize of the peers' GIFs and of the GIFs this machine
# carries, those GIFs themselves, and a few small GIFs of make's that show what the clips
# never need (holes of nothing, a delay carried on).
#
#   GIFLOOM_CLI=build/bin/gifloom-cli bench/decoders_agree.sh [GIF...]
#
# With GIFs given, only those are compared. The inputs are make_kinds.sh's (BENCH_DATA,
# default /work/benchdata when it exists, else bench/.work/kinds; run `make_kinds.sh 0` once
# to make them). JOBS GIFs are compared at a time (default 4); KEEP names a folder to keep
# the GIFs made in. Needs chromium (Debian's), ffmpeg, libvips-tools, PIL and numpy.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
python=${BENCH_PYTHON:-/usr/bin/python3}
harness=$here/../../shared/bench
[ -d "$harness" ] || harness=/work/shared/bench
export BENCH_HARNESS=${BENCH_HARNESS:-$harness}
jobs=${JOBS:-4}
compare() {
    local list=$1 rows=$2
    mkdir -p "$rows"
    # One GIF a run, several runs at a time; the rows put back in the list's order.
    awk '{ print NR " " $0 }' "$list" | xargs -P "$jobs" -L 1 bash -c \
        '"$0" "$1" "$4" | tail -n +3 >"$2/$(printf %05d "$3")"' \
        "$python" "$here/decoders_agree.py" "$rows" 2>/dev/null ||
        true
    echo "| GIF | pages | Chromium | Chromium's durations | ffmpeg | ffmpeg's durations | libvips |"
    echo "|---|---|---|---|---|---|---|"
    cat "$rows"/* | grep '^|' || true
    cat "$rows"/* | grep -v '^|' || true
}

if [ $# -gt 0 ]; then
    rows=$(mktemp -d)
    trap 'rm -rf "$rows"' EXIT
    printf '%s\n' "$@" >"$rows/list"
    compare "$rows/list" "$rows/rows"
    exit 0
fi

cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
if [ -n "${BENCH_DATA:-}" ]; then data=$BENCH_DATA
elif [ -d /work/benchdata ]; then data=/work/benchdata
else data=$here/.work/kinds; fi
[ -d "$data/clips" ] || { echo "no clips in $data: run bench/make_kinds.sh 0 first" >&2; exit 1; }
if [ -n "${KEEP:-}" ]; then work=$KEEP && mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
fps=15
declare -A size=([screen]=640x360 [camera]=640x360 [flat]=640x360 [pan]=480x270)

list=$work/list
: >"$list"
for clip in "$data"/clips/*; do
    kind=$(basename "${clip%.*}")
    [ -n "${size[$kind]:-}" ] || continue
    "$cli" make --quiet --force -o "$work/make_$kind.gif" --size "${size[$kind]}" --fps $fps "$clip"
    "$cli" make --quiet --force --exact -o "$work/exact_$kind.gif" --size "${size[$kind]}" \
        --fps $fps "$clip"
    echo "$work/make_$kind.gif" >>"$list"
    echo "$work/exact_$kind.gif" >>"$list"
    # make_kinds.sh's row of make at gifski's bytes.
    if [ -s "$data/gifs/gifski_$kind.gif" ] &&
        "$cli" make --quiet --force -o "$work/maxbytes_$kind.gif" --size "${size[$kind]}" \
            --fps $fps --max-bytes "$(stat -c %s "$data/gifs/gifski_$kind.gif")" "$clip" 2>/dev/null; then
        echo "$work/maxbytes_$kind.gif" >>"$list"
    fi
done
for gif in "$data"/gifs/*.gif "$data"/found/*.gif; do
    name=$(basename "${gif%.gif}")
    echo "$gif" >>"$list"
    "$cli" make --quiet --force --all-pages -o "$work/same_$name.gif" "$gif"
    "$cli" make --quiet --force --all-pages --exact -o "$work/exact_$name.gif" "$gif"
    "$cli" make --quiet --force --all-pages --reverse -o "$work/reverse_$name.gif" "$gif"
    cp "$gif" "$work/optimize_$name.gif"
    "$cli" optimize --quiet "$work/optimize_$name.gif" >/dev/null
    for made in same exact reverse optimize; do echo "$work/${made}_$name.gif" >>"$list"; done
    # --pages 0-9,21- needs 22 pages.
    if "$cli" make --quiet --force --pages 0-9,21- -o "$work/pages_$name.gif" "$gif" 2>/dev/null; then
        echo "$work/pages_$name.gif" >>"$list"
    fi
done
# What the clips never need: pages with holes of nothing (a page cleared to the background
# before each), the same in noise of more than 256 colours (a full table giving up an entry
# to name the transparent one), and a delay past what one page holds (a page of one clear
# pixel carries the rest).
mkdir -p "$work/pictures"
"$python" - "$work/pictures" <<'PICTURES'
import sys
import numpy as np
from PIL import Image
out, w, h = sys.argv[1], 96, 64
y, x = np.mgrid[0:h, 0:w]
noise = np.random.default_rng(35)
for p in range(8):
    square = (x >= 4 + 9 * p) & (x < 22 + 9 * p) & (y >= 8) & (y < 30)
    hole = (x >= 50 - 4 * p) & (x < 80) & (y >= 36) & (p % 3 == 1)
    flat = np.dstack([np.where(square, 250, x // 12 * 30), np.where(square, 30, y // 8 * 30),
                      np.full_like(x, 90)])
    busy = noise.integers(0, 256, (h, w, 3))
    for name, rgb in (("flat", flat), ("noise", busy)):
        alpha = np.where(hole, 0, 255)
        Image.fromarray(np.dstack([rgb, alpha]).astype(np.uint8), "RGBA").save(
            "%s/%s_%d.png" % (out, name, p))
PICTURES
for set in flat noise; do
    "$cli" make --quiet --force --size first:1 -o "$work/holes_$set.gif" "$work/pictures/${set}"_*.png
    "$cli" make --quiet --force --exact --size first:1 -o "$work/exact_holes_$set.gif" \
        "$work/pictures/${set}"_*.png
    echo "$work/holes_$set.gif" >>"$list"
    echo "$work/exact_holes_$set.gif" >>"$list"
done
"$cli" make --quiet --force --size first:1 --delay 0=655.35 -o "$work/carried_delay.gif" \
    "$work/pictures/flat_0.png" "$work/pictures/flat_0.png" "$work/pictures/flat_2.png"
echo "$work/carried_delay.gif" >>"$list"

echo "Chromium $(chromium --version 2>/dev/null | awk '{print $2}'), $(ffmpeg -version | head -1 |
    awk '{print "ffmpeg " $3}'), $(vips --version | cut -d- -f2 | sed 's/^/libvips /'); load" \
    "$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
compare "$list" "$work/rows"
