#!/bin/bash
# gifloom-cli at 1, 2, 4, 8 and all cores (taskset), each workload beside its peer under the
# same taskset, taking turns: median wall time (the shell's microsecond clock), CPU seconds,
# peak memory, and the ratio to the peer.
#
#   GIFLOOM_CLI=build/bin/gifloom-cli bench/cores.sh [RUNS] [CORES...]
#
# Workloads: make of the harness's 13 photos at 640x480 beside the decode floor
# (bench_decode_only on as many threads); a 10 s 1280x720 pan at 15 fps into 480x270 beside
# ffmpeg's palettegen/paletteuse and beside ffmpeg's own decode and scale to a null output;
# the screen recording of make_kinds.sh (BENCH_DATA/clips/screen.mkv) into 640x360 beside
# ffmpeg (diff_mode=rectangle); divide of the harness's 100-frame 480x360 GIF beside
# ffmpeg -i in.gif out%04d.png; burst 9 of a 960x720 picture beside ImageMagick's -crop.
# The inputs are made once into BENCH_WORK (default bench/.work/cores). Needs GNU time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
decode=${DECODE_ONLY:-$here/../build/bin/bench_decode_only}
harness=${BENCH_HARNESS:-$here/../../shared/bench}
python=${BENCH_PYTHON:-/usr/bin/python3}
data=${BENCH_DATA:-/work/benchdata}
inputs=${BENCH_WORK:-$here/.work/cores}
runs=${1:-3}
shift || true
all=$(nproc)
cores=("$@")
[ ${#cores[@]} -gt 0 ] || cores=(1 2 4 8 "$all")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$inputs"

# shellcheck source=bench/harness_photos.sh
. "$here/harness_photos.sh"
# shellcheck source=bench/timing.sh
. "$here/timing.sh"

clip=$inputs/pan720.mp4
[ -f "$clip" ] || ffmpeg -v error -nostdin -y -loop 1 -framerate 30 -t 10 -i "${pictures[8]}" \
    -vf "scale=2560:-2,crop=1280:720:x='t*120':y='100+t*20',format=yuv420p" \
    -c:v libx264 -preset medium -crf 20 "$clip"
gif=$inputs/divide100.gif
[ -f "$gif" ] || "$python" "$harness/mkinputs.py" divide-ff "$gif"
burst=$inputs/grid960.jpg
[ -f "$burst" ] || "$python" "$harness/mkinputs.py" burst 960x720 "$burst" "${pictures[@]}"
screen=$data/clips/screen.mkv

pan="fps=15,scale=480:270:flags=lanczos"
# The rows of one workload: name, then the command; OUT and DIR stand for the outputs.
workload() {
    case $1 in
    photos)
        echo "decode floor|$decode 640x480 ${pictures[*]}"
        echo "make|$cli make --force --size 640x480 --interval 0.5 -o OUT ${pictures[*]}" ;;
    clip)
        echo "ffmpeg palettegen/paletteuse|ffmpeg -v error -nostdin -y -i $clip -vf $pan,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1 OUT"
        echo "ffmpeg decode and scale|ffmpeg -v error -nostdin -y -i $clip -vf $pan -f null -"
        echo "make|$cli make --force --size 480x270 --fps 15 -o OUT $clip" ;;
    screen)
        [ -f "$screen" ] || return 0
        echo "ffmpeg diff_mode=rectangle|ffmpeg -v error -nostdin -y -i $screen -vf scale=640:360:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle OUT"
        echo "make|$cli make --force --size 640x360 --fps 15 -o OUT $screen" ;;
    divide)
        echo "ffmpeg -i in.gif out%04d.png|ffmpeg -v error -nostdin -y -i $gif DIR/out%04d.png"
        echo "divide|$cli divide --force $gif -o DIR" ;;
    burst)
        local crop=""
        for y in 0 240 480; do for x in 0 320 640; do
            crop+=" ( +clone -crop 320x240+$x+$y +repage -write DIR/tile_${x}_$y.png +delete )"
        done; done
        echo "ImageMagick -crop|convert $burst$crop null:"
        echo "burst 9|$cli burst 9 --force $burst -o DIR" ;;
    esac
}

echo "# gifloom-cli at ${cores[*]} cores, $runs runs each in turns; $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| work | cores | program | wall s (median) | CPU s | peak RSS MB | x the first row |"
echo "|---|---|---|---|---|---|---|"
for kind in photos clip screen divide burst; do
    mapfile -t rows < <(workload "$kind")
    [ ${#rows[@]} -gt 0 ] || continue
    for n in "${cores[@]}"; do
        set=0-$((n - 1))
        for r in "${!rows[@]}"; do : >"$work/row$r"; done
        for ((i = 0; i < runs; i++)); do
            for r in "${!rows[@]}"; do
                rm -rf "$work/dir" "$work/out.gif" && mkdir -p "$work/dir"
                line=${rows[$r]#*|}
                line=${line//OUT/$work/out.gif}
                line=${line//DIR/$work/dir}
                read -r -a command <<<"$line"
                timed_fine taskset -c "$set" "${command[@]}" >>"$work/row$r"
            done
        done
        base=$(median "$work/row0" 1)
        for r in "${!rows[@]}"; do
            w=$(median "$work/row$r" 1) c=$(median "$work/row$r" 2)
            m=$(sort -n -k3 "$work/row$r" | tail -1 | cut -d' ' -f3)
            echo "| $kind | $n | ${rows[$r]%%|*} | $w | $c | $m | $(awk -v a="$w" -v b="$base" 'BEGIN { printf "%.2fx", a / b }') |"
        done
    done
done
echo
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
