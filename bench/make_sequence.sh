#!/bin/bash
# gifloom-cli make --manifest on a clip: 250 frames of 480x270 at 25 fps, a slow pan and zoom
# across four of the harness's photos (neighbouring frames alike, a cut between photos), made
# beside ffmpeg and gifski in turns, with wall and CPU time, peak memory, bytes and quality
# against the frames. make also runs on the first 50 frames, so that the two peaks show what
# memory the frame count costs, and the made GIF is divided again to check its timing.
#
#   GIFLOOM_CLI=build/bin/gifloom-cli GIFSKI=path/to/gifski bench/make_sequence.sh [RUNS]
#
# The frames and manifests are made once into SEQUENCE_DIR (default
# ${TMPDIR:-/tmp}/gifloom-sequence) and kept for later runs. BENCH_HARNESS names the
# harness's folder (for quality.py; default ../shared/bench beside the project); without it
# only bytes are compared. FFMPEG, GIFSKI and BENCH_PYTHON as in the harness; needs vips,
# GNU time, and PIL and numpy for the quality.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
ffmpeg=${FFMPEG:-ffmpeg}
gifski=${GIFSKI:-}
python=${BENCH_PYTHON:-/usr/bin/python3}
harness=${BENCH_HARNESS:-$here/../../shared/bench}
runs=${1:-3}
seq_dir=${SEQUENCE_DIR:-${TMPDIR:-/tmp}/gifloom-sequence}
frames=$seq_dir/frames
width=480 height=270 count=250 fps=25 delay_ms=40

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the clip, made once ------------------------------------------------------------------
# Each photo is cut to 1280x720 once; a shot then pans from left to right while its window
# narrows from 960 to 720 pixels wide (a slow zoom), each window scaled to the frame.
make_frames() {
    local photos=/usr/share/backgrounds/mate
    local shots=("$photos/abstract/Elephants_3840x2160.jpg" "$photos/nature/Garden.jpg"
        "$photos/nature/LadyBird.jpg" "$photos/nature/Dune.jpg")
    local building=$seq_dir.building
    rm -rf "$building" && mkdir -p "$building/frames"
    local s
    for s in "${!shots[@]}"; do
        vips thumbnail "${shots[$s]}" "$building/shot$s.v" 1280 --height 720 --crop centre
    done
    local per=$(((count + ${#shots[@]} - 1) / ${#shots[@]})) i
    for ((i = 0; i < count; i++)); do
        read -r s x y w h < <(awk -v i="$i" -v per="$per" -v n="$count" 'BEGIN {
            s = int(i / per); last = (s + 1) * per > n ? n - s * per : per
            t = last > 1 ? (i - s * per) / (last - 1) : 0
            w = int(960 - 240 * t + 0.5); h = int(w * 9 / 16 + 0.5)
            x = int(t * (1280 - w) + 0.5); y = int((720 - h) / 2 + 20 * (t - 0.5) + 0.5)
            print s, x, y, w, h }')
        vips extract_area "$building/shot$s.v" "$building/window.v" "$x" "$y" "$w" "$h"
        vips thumbnail_image "$building/window.v" \
            "$building/frames/$(printf 'f%04d.png' $((i + 1)))" "$width" --height "$height" --size force
    done
    rm -f "$building"/*.v
    rm -rf "$seq_dir" && mv "$building" "$seq_dir"
}

# A manifest as divide --manifest writes it, for the first N frames.
write_manifest() {
    local n=$1 i
    {
        printf '{\n  "source": "sequence.gif",\n  "loop": 0,\n  "pages": [\n'
        for ((i = 1; i <= n; i++)); do
            printf '    {"file": "f%04d.png", "delay_ms": %d}%s\n' "$i" "$delay_ms" \
                "$([ "$i" -lt "$n" ] && echo ,)"
        done
        printf '  ]\n}\n'
    } >"$frames/first$n.json"
}

if [ ! -f "$frames/f$(printf %04d "$count").png" ]; then
    echo "making $count frames of ${width}x$height into $frames (once)" >&2
    make_frames
fi
write_manifest 50
write_manifest "$count"

# ---- the runs, taking turns ---------------------------------------------------------------
# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# SEQUENCE_ROWS picks rows, e.g. "make make50" to measure memory alone.
read -r -a rows <<<"${SEQUENCE_ROWS:-make make50 ff_single ff_global gifski}"
[ -z "$gifski" ] && mapfile -t rows < <(printf '%s\n' "${rows[@]}" | grep -vx gifski)
label() {
    case $1 in
        make) echo "gifloom-cli make --manifest" ;;
        make50) echo "gifloom-cli make --manifest, first 50 frames" ;;
        ff_single) echo "ffmpeg palettegen (per-frame palette)" ;;
        ff_global) echo "ffmpeg palettegen (one global palette)" ;;
        gifski) echo "gifski --fps 25 --quality 90" ;;
    esac
}
run() {
    local out=$work/$1.gif graph
    case $1 in
        make) timed "$cli" make --force -o "$out" --manifest "$frames/first$count.json" ;;
        make50) timed "$cli" make --force -o "$out" --manifest "$frames/first50.json" ;;
        ff_single | ff_global)
            graph="split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1"
            [ "$1" = ff_global ] && graph="split[a][b];[a]palettegen[p];[b][p]paletteuse"
            timed "$ffmpeg" -v error -y -framerate "$fps" -i "$frames/f%04d.png" \
                -filter_complex "$graph" -loop 0 "$out"
            ;;
        gifski)
            timed "$gifski" --quiet --fps "$fps" --quality 90 --repeat 0 -W "$width" -H "$height" \
                -o "$out" "$frames"/f*.png
            ;;
    esac
}

for row in "${rows[@]}"; do : >"$work/$row.times"; done
for ((i = 0; i < runs; i++)); do
    for row in "${rows[@]}"; do run "$row" >>"$work/$row.times"; done
done

quality() {
    [ -f "$harness/quality.py" ] || { echo "- -"; return; }
    local refs=("$frames")
    [ "$1" = make50 ] && mapfile -t refs < <(printf "$frames/f%04d.png\n" $(seq 1 50))
    "$python" "$harness/quality.py" --json "$work/$1.gif" "${refs[@]}" |
        "$python" -c 'import json, sys; r = json.load(sys.stdin); print(r["psnr_mean"], r["ssim_mean"])'
}

echo "$count frames of ${width}x$height at $fps fps, $runs runs each, taking turns;" \
    "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| tool | wall s (median) | CPU s (median) | peak RSS MB | output bytes | PSNR dB (mean) | SSIM (mean) | x first row's wall |"
echo "|---|---|---|---|---|---|---|---|"
make_wall=$(median "$work/${rows[0]}.times" 1)
for row in "${rows[@]}"; do
    w=$(median "$work/$row.times" 1) c=$(median "$work/$row.times" 2)
    m=$(sort -n -k3 "$work/$row.times" | tail -1 | cut -d' ' -f3)
    read -r psnr ssim < <(quality "$row")
    b=$(stat -c %s "$work/$row.gif" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta')
    awk -v n="$(label "$row")" -v w="$w" -v c="$c" -v m="$m" -v b="$b" \
        -v p="$psnr" -v s="$ssim" -v mw="$make_wall" \
        'BEGIN { printf "| %s | %.3f | %.3f | %d | %s | %s | %s | %.2fx |\n", n, w, c, m, b, p, s, w / mw }'
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- the timing round trip ----------------------------------------------------------------
# divide --manifest on make's GIF must give back every page's delay and the loop count.
[ -f "$work/make.gif" ] || exit 0
mkdir "$work/divided"
"$cli" divide "$work/make.gif" -o "$work/divided" --manifest >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; exit 1; }
"$python" - "$frames/first$count.json" "$work/divided/make.json" <<'EOF'
import json, sys
given, back = (json.load(open(p)) for p in sys.argv[1:3])
delays = [p["delay_ms"] for p in given["pages"]], [p["delay_ms"] for p in back["pages"]]
same = sum(a == b for a, b in zip(*delays))
print("round trip: %d pages made, %d divided; %d/%d delays equal (%s ms); loop %s made, %s divided: %s"
      % (len(delays[0]), len(delays[1]), same, len(delays[0]), ",".join(sorted({str(d) for d in delays[1]})),
         given["loop"], back["loop"],
         "same" if delays[0] == delays[1] and given["loop"] == back["loop"] else "DIFFERENT"))
EOF
