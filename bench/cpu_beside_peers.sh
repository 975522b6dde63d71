#!/bin/bash
# CPU seconds (user + system, median of RUNS) of divide, burst and unloop beside the peers of
# ../shared/bench/run.sh, on the inputs that harness made: a fairer figure than wall time
# while other work loads the machine (wall time counts the waits for a core; CPU time does
# not, though it does not credit a second core either).
#
#   GIFLOOM_CLI=build/bin/gifloom-cli BENCH_WORK=../shared/bench/.work bench/cpu_beside_peers.sh [RUNS]
#
# Run the harness once first (run.sh divide burst unloop) so that BENCH_WORK/in holds the
# inputs. Needs GNU time, ffmpeg and ImageMagick's convert.
set -euo pipefail

cli=${GIFLOOM_CLI:?set GIFLOOM_CLI to gifloom-cli}
in=${BENCH_WORK:?set BENCH_WORK to the harness scratch folder}/in
convert=${CONVERT:-convert}
runs=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median CPU seconds of RUNS runs of the command; PREPARE (a shell command) runs before each.
cpu() {
    local prepare=$1
    shift
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        /usr/bin/time -f "%U %S" -o "$work/t" "$@" >/dev/null 2>&1
        awk '{ printf "%.3f\n", $1 + $2 }' "$work/t"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

row() { printf "| %s | %s | %s |\n" "$1" "$2" "$3"; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| work | tool | CPU s (median) |"
echo "|---|---|---|"
for gif in div_ff div_im; do
    row "divide $gif" "ffmpeg" "$(cpu "rm -rf $work/o; mkdir $work/o" ffmpeg -v error -i "$in/$gif.gif" "$work/o/f%04d.png")"
    row "divide $gif" "gifloom-cli" "$(cpu "rm -rf $work/o" "$cli" divide "$in/$gif.gif" -o "$work/o")"
done
crops=()
for k in 0 1 2; do
    for j in 0 1 2; do
        crops+=("(" +clone -crop "160x120+$((48 + 192 * j))+$((36 + 144 * k))" +repage -write "$work/o/t$k$j.png" +delete ")")
    done
done
row "burst 9, 640x480" "ImageMagick" "$(cpu "rm -rf $work/o; mkdir $work/o" "$convert" "$in/grid640.jpg" "${crops[@]}" null:)"
row "burst 9, 640x480" "gifloom-cli" "$(cpu "rm -rf $work/o" "$cli" burst 9 "$in/grid640.jpg" -o "$work/o")"
row "unloop, 50 MB" "cp" "$(cpu "rm -f $work/u.gif" cp "$in/big50.gif" "$work/u.gif")"
row "unloop, 50 MB" "gifloom-cli" "$(cpu "cp $in/big50.gif $work/u.gif" "$cli" unloop "$work/u.gif")"
