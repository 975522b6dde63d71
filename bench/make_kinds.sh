#!/bin/bash
# gifloom-cli make on the four kinds of clip people most often turn into GIFs, beside gifski
# and ffmpeg's best rectangle mode; then optimize and the edits of GIFs that other programs
# wrote (and GIFs this machine carries), beside gifsicle -O3. In turns: bytes, PSNR and SSIM,
# time and peak memory.
#
#   GIFLOOM_CLI=build/bin/gifloom-cli bench/make_kinds.sh [RUNS]
#
# (RUNS 0 makes the inputs and stops.)
# The clips, 10 s at 15 fps each, are made once into BENCH_DATA (default /work/benchdata
# when it exists, else bench/.work/kinds) and kept:
#   screen  a real X screen (Xvfb, openbox, a terminal running top and a clock) recorded with
#           ffmpeg's x11grab, 640x360, lossless (FFV1)
#   camera  a still camera: a photo with temporal sensor noise and a subject moving across
#           it, 640x360, H.264 as a camera writes it
#   flat    flat-colour animation: boxes of flat colour moving on a flat ground, 640x360,
#           lossless RGB
#   pan     a pan across a photo, 960x540 H.264, made into 480x270 GIFs
# with the clip's own frames at the GIF's size (the reference of PSNR and SSIM), the GIFs
# gifski (from those frames, --quality 90) and ffmpeg (palettegen stats_mode=diff,
# paletteuse diff_mode=rectangle) write of each, gifsicle -O3 of those, and the GIFs found on
# this machine outside the project (find / -name '*.gif'; the animated ones, and the largest
# still one). Quality of a clip's GIF is judged by what is shown at each frame's time
# (bench/gif_timeline.py), so that merged pages compare fairly; an edit is judged against
# what the source shows, composed by the harness's reference decoder.
#
# Rows: make, make --max-bytes at gifski's bytes, gifski (ffmpeg writing the frames and
# gifski reading them, one command), ffmpeg; then for every GIF: optimize (when the program
# has it), make --all-pages unchanged, --all-pages --reverse, --pages 0-9,21-, and gifsicle
# -O3 doing the same (the edits with --unoptimize first, #-1-0, #0-9 #21-; without it
# gifsicle reorders the pages of an optimised GIF as they are coded, and what they show
# breaks). KINDS_ROWS picks kinds ("screen camera"), EDIT_GIFS a shell pattern (extglob) of
# the GIFs to edit (default all). GIFSKI as in the harness (without it the script installs
# gifski 1.7.1 with npm into BENCH_DATA/tools); FFMPEG, GIFSICLE and BENCH_PYTHON likewise;
# needs GNU time, Xvfb, openbox, xterm and xclock (scripts/install-deps.sh --bench), PIL and
# numpy.
set -euo pipefail
shopt -s extglob

here=$(cd "$(dirname "$0")" && pwd)
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
ffmpeg=${FFMPEG:-ffmpeg}
gifsicle=${GIFSICLE:-gifsicle}
python=${BENCH_PYTHON:-/usr/bin/python3}
harness=$here/../../shared/bench
[ -d "$harness" ] || harness=/work/shared/bench
export BENCH_HARNESS=${BENCH_HARNESS:-$harness}
runs=${1:-3}
if [ -n "${BENCH_DATA:-}" ]; then data=$BENCH_DATA
elif [ -d /work/benchdata ]; then data=/work/benchdata
else data=$here/.work/kinds; fi
fps=15 frames=150
timeline="$python $here/gif_timeline.py"

work=$(mktemp -d)
cleanup() {
    [ -n "${x_pids:-}" ] && kill $x_pids 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

photos=/usr/share/backgrounds/mate
mkdir -p "$data/clips" "$data/ref" "$data/gifs" "$data/found"

# ---- gifski ---------------------------------------------------------------------------------
gifski=${GIFSKI:-$data/tools/node_modules/gifski/bin/debian/gifski}
if [ ! -x "$gifski" ]; then
    echo "installing gifski 1.7.1 into $data/tools (npm)" >&2
    npm install --silent --prefix "$data/tools" gifski@1.7.1 >&2
fi

# ---- the clips, made once -------------------------------------------------------------------
declare -A ext=([screen]=mkv [camera]=mp4 [flat]=mkv [pan]=mp4)
declare -A size=([screen]=640x360 [camera]=640x360 [flat]=640x360 [pan]=480x270)

# A terminal running top and a clock on a real X server with a window manager, grabbed.
make_screen() {
    local n=$((100 + $$ % 800)) out=$1
    while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 640x360x24 -nolisten tcp 2>/dev/null &
    x_pids=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    DISPLAY=:$n openbox >/dev/null 2>&1 &
    x_pids+=" $!"
    sleep 1
    DISPLAY=:$n xterm -geometry 60x19+4+4 -fa 'DejaVu Sans Mono' -fs 9 -e top -d 0.5 &
    x_pids+=" $!"
    DISPLAY=:$n xclock -update 1 -geometry 140x140+494+24 &
    x_pids+=" $!"
    sleep 2
    "$ffmpeg" -v error -nostdin -y -f x11grab -framerate $fps -video_size 640x360 -draw_mouse 0 \
        -i ":$n" -frames:v $frames -c:v ffv1 -pix_fmt bgr0 "$out"
    kill $x_pids 2>/dev/null || true
    wait $x_pids 2>/dev/null || true
    x_pids=""
}

# A still camera: the photo stays, a subject crosses it, and the sensor's noise moves every frame.
make_camera() {
    "$ffmpeg" -v error -nostdin -y -loop 1 -framerate $fps -i "$photos/nature/Garden.jpg" \
        -loop 1 -framerate $fps -i "$photos/nature/LadyBird.jpg" -filter_complex \
        "[0:v]scale=640:360:force_original_aspect_ratio=increase,crop=640:360,setsar=1[bg];
         [1:v]scale=-2:240,crop=120:90[s];
         [bg][s]overlay=x='30+t*45':y='140+50*sin(t*1.3)',noise=alls=5:allf=t,format=yuv420p" \
        -frames:v $frames -c:v libx264 -preset medium -crf 16 "$1"
}

# Flat colour: boxes moving on a flat ground, kept in RGB so that the colours stay flat.
make_flat() {
    "$ffmpeg" -v error -nostdin -y -f lavfi -i "color=c=0x2850a0:s=640x360:r=$fps" \
        -f lavfi -i "color=c=0xf0c020:s=96x64:r=$fps" -f lavfi -i "color=c=0xd02030:s=48x48:r=$fps" \
        -f lavfi -i "color=c=0xffffff:s=600x14:r=$fps" -filter_complex \
        "[0:v][1:v]overlay=x='mod(t*96,736)-96':y=60:format=rgb[a];
         [a][2:v]overlay=x=420:y='150+110*abs(sin(t*1.5))':format=rgb[b];
         [b][3:v]overlay=x='20-600+t*60':y=330:format=rgb,crop=640:360:0:0,format=bgr0" \
        -frames:v $frames -c:v ffv1 "$1"
}

# A pan from left to right across a photo.
make_pan() {
    "$ffmpeg" -v error -nostdin -y -loop 1 -framerate $fps -i "$photos/abstract/Elephants_3840x2160.jpg" \
        -vf "scale=-2:1080,crop=960:540:x='t*(iw-960)/10':y=270,format=yuv420p" \
        -frames:v $frames -c:v libx264 -preset medium -crf 18 "$1"
}

for kind in screen camera flat pan; do
    clip=$data/clips/$kind.${ext[$kind]}
    if [ ! -s "$clip" ]; then
        echo "making the $kind clip (once)" >&2
        "make_$kind" "$work/$kind.${ext[$kind]}"
        mv "$work/$kind.${ext[$kind]}" "$clip"
    fi
    if [ ! -s "$data/ref/$kind/0150.png" ]; then
        rm -rf "$data/ref/$kind" "$work/ref" && mkdir -p "$work/ref"
        "$ffmpeg" -v error -nostdin -y -i "$clip" -vf "scale=${size[$kind]/x/:}:flags=lanczos" \
            -pix_fmt rgb24 "$work/ref/%04d.png"
        mv "$work/ref" "$data/ref/$kind"
    fi
    w=${size[$kind]%x*} h=${size[$kind]#*x}
    [ -s "$data/gifs/gifski_$kind.gif" ] || "$gifski" --quiet --fps $fps --quality 90 --repeat 0 \
        -W "$w" -H "$h" -o "$data/gifs/gifski_$kind.gif" "$data/ref/$kind"/*.png
    [ -s "$data/gifs/ffmpeg_$kind.gif" ] || "$ffmpeg" -v error -nostdin -y -i "$clip" -filter_complex \
        "scale=$w:$h:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" \
        -loop 0 "$data/gifs/ffmpeg_$kind.gif"
    for peer in gifski ffmpeg; do
        [ -s "$data/gifs/gifsicle_${peer}_$kind.gif" ] ||
            "$gifsicle" -O3 "$data/gifs/${peer}_$kind.gif" -o "$data/gifs/gifsicle_${peer}_$kind.gif"
    done
done

# GIFs this machine carries that no one here wrote: the animated ones and the largest still.
if [ ! -f "$data/found/.done" ]; then
    find / -xdev \( -path /proc -o -path /sys -o -path /work -o -path /tmp -o -path "$data" \) -prune -o \
        -name '*.gif' -type f -print 2>/dev/null | while read -r f; do
        n=$("$gifsicle" --info "$f" 2>/dev/null | sed -n 's/.* \([0-9]*\) images\{0,1\}$/\1/p;q')
        echo "${n:-0} $(stat -c %s "$f") $f"
    done | sort -k1,1n -k2,2n >"$work/found"
    { awk '$1 > 1' "$work/found"; awk '$1 == 1' "$work/found" | tail -1; } | while read -r _ _ f; do
        cp "$f" "$data/found/$(echo "${f#/}" | tr '/' '_')"
    done
    touch "$data/found/.done"
fi

# RUNS 0 only makes the inputs.
[ "$runs" -gt 0 ] || exit 0

# ---- the runs, taking turns -----------------------------------------------------------------
# shellcheck source=bench/timing.sh
. "$here/timing.sh"
has_optimize=0
"$cli" optimize --help >/dev/null 2>&1 && has_optimize=1

read -r -a kinds <<<"${KINDS_ROWS:-screen camera flat pan}"
rows=()
for kind in "${kinds[@]}"; do rows+=("make:$kind" "maxbytes:$kind" "gifski:$kind" "ffmpeg:$kind"); done
edit_gifs=()
for g in "$data"/gifs/*.gif "$data"/found/*.gif; do
    # shellcheck disable=SC2053
    [[ $(basename "$g") == ${EDIT_GIFS:-*} ]] && edit_gifs+=("$g")
done
for g in "${!edit_gifs[@]}"; do
    # --pages 0-9,21- needs 22 pages.
    edits="same reverse"
    [ "$("$gifsicle" --info "${edit_gifs[$g]}" | sed -n 's/.* \([0-9]*\) images\{0,1\}$/\1/p;q')" -ge 22 ] &&
        edits+=" pages"
    for e in $edits; do rows+=("edit-$e:$g" "gifsicle-$e:$g"); done
    [ $has_optimize = 1 ] && rows+=("optimize:$g")
done

out_of() { echo "$work/$(echo "$1" | tr ':/' '__').gif"; }

run() {
    local tool=${1%%:*} what=${1#*:} out
    out=$(out_of "$1")
    case $tool in
        edit-* | gifsicle-* | optimize) local in=${edit_gifs[$what]} ;;
        *)
            local in=$data/clips/$what.${ext[$what]} w=${size[$what]%x*} h=${size[$what]#*x}
            ;;
    esac
    case $tool in
        make) timed "$cli" make --force -o "$out" --size "${w}x$h" --fps $fps "$in" ;;
        maxbytes)
            timed "$cli" make --force -o "$out" --size "${w}x$h" --fps $fps \
                --max-bytes "$(stat -c %s "$data/gifs/gifski_$what.gif")" "$in"
            ;;
        gifski)
            rm -rf "$work/frames" && mkdir "$work/frames"
            timed bash -c '"$1" -v error -nostdin -y -i "$2" -vf "scale=$3:$4:flags=lanczos" \
                "$5/%04d.png" && "$6" --quiet --fps "$7" --quality 90 --repeat 0 -W "$3" -H "$4" \
                -o "$8" "$5"/*.png' timed "$ffmpeg" "$in" "$w" "$h" "$work/frames" "$gifski" $fps "$out"
            ;;
        ffmpeg)
            timed "$ffmpeg" -v error -nostdin -y -i "$in" -filter_complex \
                "scale=$w:$h:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" \
                -loop 0 "$out"
            ;;
        edit-same) timed "$cli" make --force -o "$out" --all-pages "$in" ;;
        edit-reverse) timed "$cli" make --force -o "$out" --all-pages --reverse "$in" ;;
        edit-pages) timed "$cli" make --force -o "$out" --pages 0-9,21- "$in" ;;
        gifsicle-same) timed "$gifsicle" -O3 "$in" -o "$out" ;;
        gifsicle-reverse) timed "$gifsicle" -O3 --unoptimize "$in" '#-1-0' -o "$out" ;;
        gifsicle-pages) timed "$gifsicle" -O3 --unoptimize "$in" '#0-9' '#21-' -o "$out" ;;
        optimize) cp "$in" "$out" && timed "$cli" optimize "$out" ;;
    esac
}

for row in "${rows[@]}"; do : >"$work/$(echo "$row" | tr ':/' '__').times"; done
for ((i = 0; i < runs; i++)); do
    for row in "${rows[@]}"; do
        (run "$row") >>"$work/$(echo "$row" | tr ':/' '__').times" || echo "failed: $row" >&2
    done
done

commas() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
echo "make and its peers on clips of four kinds (10 s at $fps fps), $runs runs each in turns;" \
    "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
echo "| clip | tool | wall s (median) | CPU s (median) | peak RSS MB | bytes | PSNR dB | SSIM | x gifski's bytes | x ffmpeg's bytes |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
    case $row in edit-* | gifsicle-* | optimize:*) continue ;; esac
    kind=${row#*:} tool=${row%%:*} times=$work/$(echo "$row" | tr ':/' '__').times out=$(out_of "$row")
    [ -s "$times" ] && [ -s "$out" ] || { echo "| $kind | $tool | failed |"; continue; }
    read -r psnr ssim < <($timeline clip "$out" "$data/ref/$kind" $fps)
    bytes=$(stat -c %s "$out")
    awk -v k="$kind" -v t="$tool" -v w="$(median "$times" 1)" -v c="$(median "$times" 2)" \
        -v m="$(sort -n -k3 "$times" | tail -1 | cut -d' ' -f3)" -v b="$(commas <<<"$bytes")" \
        -v p="$psnr" -v s="$ssim" -v gb="$(stat -c %s "$work/gifski_$kind.gif" 2>/dev/null || echo 0)" \
        -v fb="$(stat -c %s "$work/ffmpeg_$kind.gif" 2>/dev/null || echo 0)" -v n="$bytes" \
        'BEGIN { printf "| %s | %s | %.3f | %.3f | %d | %s | %s | %s | %.2fx | %.2fx |\n",
                 k, t, w, c, m, b, p, s, gb ? n / gb : 0, fb ? n / fb : 0 }'
done
echo
echo "Edits and optimising (exact: the share of the timeline shown exactly as the source's pages"
echo "edited; PSNR over the timeline's pieces against them, 100 when exact):"
echo
echo "| GIF | source bytes | work | tool | wall s | CPU s | peak RSS MB | bytes | x source | x gifsicle -O3's | exact | PSNR dB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
    case $row in edit-* | gifsicle-* | optimize:*) ;; *) continue ;; esac
    tool=${row%%:*} g=${row#*:} in=${edit_gifs[${row#*:}]}
    times=$work/$(echo "$row" | tr ':/' '__').times out=$(out_of "$row")
    [ -s "$times" ] && [ -s "$out" ] || { echo "| $(basename "$in") | | $tool | | failed |"; continue; }
    case $tool in optimize) e=same ;; *) e=${tool#*-} ;; esac
    [ "$e" = pages ] && check=pages:0-9,21- || check=$e
    read -r exact psnr < <($timeline edit "$out" "$in" "$check")
    peer=$(out_of "gifsicle-$e:$g")
    awk -v f="$(basename "$in")" -v sb="$(stat -c %s "$in" | commas)" -v s="$(stat -c %s "$in")" \
        -v e="$e" -v t="${tool%%-*}" -v w="$(median "$times" 1)" -v c="$(median "$times" 2)" \
        -v m="$(sort -n -k3 "$times" | tail -1 | cut -d' ' -f3)" -v n="$(stat -c %s "$out")" \
        -v b="$(stat -c %s "$out" | commas)" -v pb="$(stat -c %s "$peer" 2>/dev/null || echo 0)" \
        -v x="$exact" -v p="$psnr" \
        'BEGIN { printf "| %s | %s | %s | %s | %.3f | %.3f | %d | %s | %.3fx | %.3fx | %s | %s |\n",
                 f, sb, e, t, w, c, m, b, n / s, pb ? n / pb : 0, x, p }'
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
