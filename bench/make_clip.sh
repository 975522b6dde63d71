#!/bin/bash
# gifloom-cli make on video clips, beside ffmpeg's palettegen/paletteuse and ffmpeg into
# gifski: a pan and zoom across four of the harness's photos, 20 s of 1920x1080 at 30 fps in
# H.264 (MP4) and in VP9 (WebM), and a portrait phone-like clip in HEVC stored on its side
# with rotation metadata; each made into a 480x270 (portrait: 270x480) GIF at 15 fps (ffmpeg
# with a palette per frame, its better form on these clips), in turns, with wall and CPU time, peak memory, bytes, and PSNR and SSIM against the clip's
# own frames at that size. make also runs on a 120 s clip, so that the two peaks show what
# memory the clip's length costs, and each GIF's delays are added up against the clip.
#
#   GIFLOOM_CLI=build/bin/gifloom-cli GIFSKI=path/to/gifski bench/make_clip.sh [RUNS]
#
# The clips are made once into CLIP_DIR (default ${TMPDIR:-/tmp}/gifloom-clips) and kept for
# later runs; making them takes minutes. gifski 1.7.1 (the harness's) reads PNG files only,
# so "ffmpeg into gifski" is ffmpeg writing the scaled frames as PNG files that gifski then
# reads, timed as one command. BENCH_HARNESS names the harness's folder (for quality.py;
# default ../shared/bench beside the project); without it only bytes are compared. FFMPEG,
# GIFSKI and BENCH_PYTHON as in the harness; needs GNU time, and PIL and numpy.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
ffmpeg=${FFMPEG:-ffmpeg}
gifski=${GIFSKI:-}
python=${BENCH_PYTHON:-/usr/bin/python3}
harness=${BENCH_HARNESS:-$here/../../shared/bench}
runs=${1:-3}
clip_dir=${CLIP_DIR:-${TMPDIR:-/tmp}/gifloom-clips}
# CLIP_SECONDS shortens the clips for a quick try of the script itself (the long one is six
# times as long); the figures in bench/README.md are of 20 s.
fps=15 seconds=${CLIP_SECONDS:-20}
long_seconds=$((seconds * 6))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the clips, made once -----------------------------------------------------------------
photos=/usr/share/backgrounds/mate
shots=("$photos/abstract/Elephants_3840x2160.jpg" "$photos/nature/Garden.jpg"
    "$photos/nature/LadyBird.jpg" "$photos/nature/Dune.jpg")

# The filter graph of the pan and zoom at WxH: each photo cut to 1.5 times the frame, then,
# for a quarter of the clip, a window panning from left to right while it narrows to 3/4
# (a slow zoom), scaled to the frame; the four shots joined.
pan_and_zoom() {
    local w=$1 h=$2 per=$((seconds * 30 / ${#shots[@]})) graph="" joined="" s
    for s in "${!shots[@]}"; do
        graph+="[$s:v]scale=$((w * 3 / 2)):$((h * 3 / 2)):force_original_aspect_ratio=increase,"
        graph+="crop=$((w * 3 / 2)):$((h * 3 / 2)),setsar=1,"
        graph+="zoompan=z='1+(on/($per-1))/3':x='(iw-iw/zoom)*on/($per-1)':"
        graph+="y='(ih-ih/zoom)/2':d=1:s=${w}x$h:fps=30,trim=end_frame=$per[s$s];"
        joined+="[s$s]"
    done
    echo "${graph}${joined}concat=n=${#shots[@]}:v=1,format=yuv420p"
}

make_clips() {
    local building=$clip_dir.building inputs=() s
    rm -rf "$building" && mkdir -p "$building"
    for s in "${shots[@]}"; do inputs+=(-framerate 30 -loop 1 -i "$s"); done
    echo "making the clips into $clip_dir (once; minutes)" >&2
    "$ffmpeg" -v error -nostdin -y "${inputs[@]}" -filter_complex "$(pan_and_zoom 1920 1080)" \
        -c:v libx264 -preset medium -crf 20 "$building/h264.mp4"
    "$ffmpeg" -v error -nostdin -y -i "$building/h264.mp4" -c:v libvpx-vp9 -crf 32 -b:v 0 \
        -deadline good -cpu-used 4 -row-mt 1 "$building/vp9.webm"
    # A phone held upright stores its frames on their side and says how to turn them back:
    # the middle 9:16 of the same pan, upright at 1080x1920, stored turned a quarter
    # clockwise (x265's fastest preset: its others took over 20 minutes on a loaded machine).
    # The 608 columns of 607.5 leave the scale's sample aspect of 1215:1216 on the stored
    # frames, as crops and scales before coding often do.
    "$ffmpeg" -v error -nostdin -y -i "$building/h264.mp4" \
        -vf "crop=608:1080,scale=1080:1920:flags=lanczos,transpose=clock" \
        -c:v libx265 -preset ultrafast -crf 24 -x265-params log-level=none -tag:v hvc1 \
        "$building/stored.mp4"
    "$ffmpeg" -v error -nostdin -y -i "$building/stored.mp4" -c copy -metadata:s:v:0 rotate=90 \
        "$building/portrait_hevc.mp4"
    rm "$building/stored.mp4"
    # The 20 s clip six times over, time stamps running on.
    for ((s = 0; s < long_seconds / seconds; s++)); do echo "file 'h264.mp4'"; done >"$building/list"
    "$ffmpeg" -v error -nostdin -y -f concat -i "$building/list" -c copy "$building/long_h264.mp4"
    rm "$building/list"
    rm -rf "$clip_dir" && mv "$building" "$clip_dir"
}

[ -f "$clip_dir/long_h264.mp4" ] || make_clips
declare -A ext=([h264]=mp4 [vp9]=webm [portrait_hevc]=mp4 [long_h264]=mp4)

# The GIF's size for a clip, as it is shown.
size_of() { [ "$1" = portrait_hevc ] && echo "270 480" || echo "480 270"; }

# The clip's own frames at the GIF's size and rate, as ffmpeg shows them (turned upright):
# every other frame of the 30 fps clips. Not ffmpeg's fps filter, which on the WebM's
# millisecond time stamps takes a frame 1/30 s early now and then.
reference() {
    local clip=$1 w h
    read -r w h < <(size_of "$clip")
    mkdir -p "$work/ref/$clip"
    "$ffmpeg" -v error -nostdin -y -i "$clip_dir/$clip.${ext[$clip]}" -fps_mode passthrough \
        -vf "select=not(mod(n\\,$((30 / fps)))),scale=$w:$h:flags=lanczos" "$work/ref/$clip/%04d.png"
}

# ---- the runs, taking turns ---------------------------------------------------------------
# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# CLIP_ROWS picks rows, e.g. "make:h264 make:long_h264" to measure memory alone.
default_rows="make:h264 ffmpeg:h264 gifski:h264 make:vp9 ffmpeg:vp9 gifski:vp9"
default_rows+=" make:portrait_hevc ffmpeg:portrait_hevc gifski:portrait_hevc make:long_h264"
read -r -a rows <<<"${CLIP_ROWS:-$default_rows}"
[ -z "$gifski" ] && mapfile -t rows < <(printf '%s\n' "${rows[@]}" | grep -v '^gifski:')

run() {
    local tool=${1%%:*} clip=${1#*:} out=$work/${1/:/_}.gif w h
    local in=$clip_dir/$clip.${ext[$clip]}
    read -r w h < <(size_of "$clip")
    case $tool in
        make) timed "$cli" make --force -o "$out" --size "${w}x$h" --fps "$fps" "$in" ;;
        ffmpeg)
            timed "$ffmpeg" -v error -nostdin -y -i "$in" -filter_complex \
                "fps=$fps,scale=$w:$h:flags=lanczos,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
                -loop 0 "$out"
            ;;
        gifski)
            rm -rf "$work/frames" && mkdir "$work/frames"
            timed bash -c '"$1" -v error -nostdin -y -i "$2" -vf "fps=$3,scale=$4:$5:flags=lanczos" \
                "$6/%04d.png" && "$7" --quiet --fps "$3" --quality 90 --repeat 0 -W "$4" -H "$5" \
                -o "$8" "$6"/*.png' timed "$ffmpeg" "$in" "$fps" "$w" "$h" "$work/frames" \
                "$gifski" "$out"
            ;;
    esac
}

for row in "${rows[@]}"; do : >"$work/${row/:/_}.times"; done
for ((i = 0; i < runs; i++)); do
    for row in "${rows[@]}"; do run "$row" >>"$work/${row/:/_}.times"; done
done

quality() {
    [ -f "$harness/quality.py" ] || { echo "- -"; return; }
    local clip=${1#*:}
    [ -d "$work/ref/$clip" ] || reference "$clip"
    "$python" "$harness/quality.py" --json "$work/${1/:/_}.gif" "$work/ref/$clip" |
        "$python" -c 'import json, sys; r = json.load(sys.stdin); print(r["psnr_mean"], r["ssim_mean"])'
}
# Pages, and the delays added up in seconds.
timing() {
    "$python" - "$1" <<'EOF'
import sys
from PIL import Image
im, delays = Image.open(sys.argv[1]), []
try:
    while True:
        delays.append(im.info.get("duration", 0))
        im.seek(im.tell() + 1)
except EOFError:
    pass
print(len(delays), sum(delays) / 1000)
EOF
}

echo "clips of ${seconds} s (and ${long_seconds} s) made into GIFs at $fps fps, $runs runs each," \
    "taking turns; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| clip | tool | wall s (median) | CPU s (median) | peak RSS MB | bytes | PSNR dB | SSIM | pages | delays s | x make's wall |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
    clip=${row#*:} tool=${row%%:*} times=$work/${row/:/_}.times
    w=$(median "$times" 1) c=$(median "$times" 2)
    m=$(sort -n -k3 "$times" | tail -1 | cut -d' ' -f3)
    make_wall=$(median "$work/make_$clip.times" 1 2>/dev/null || echo "$w")
    read -r psnr ssim < <([ "$clip" = long_h264 ] && echo "- -" || quality "$row")
    read -r pages delays < <(timing "$work/${row/:/_}.gif")
    b=$(stat -c %s "$work/${row/:/_}.gif" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta')
    awk -v clip="$clip" -v t="$tool" -v w="$w" -v c="$c" -v m="$m" -v b="$b" -v p="$psnr" \
        -v s="$ssim" -v n="$pages" -v d="$delays" -v mw="$make_wall" \
        'BEGIN { printf "| %s | %s | %.3f | %.3f | %d | %s | %s | %s | %d | %.2f | %.2fx |\n",
                 clip, t, w, c, m, b, p, s, n, d, w / mw }'
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
