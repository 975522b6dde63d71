# Timing helpers sourced by the bench scripts (needs GNU time and $work).

# One timed run: wall seconds, CPU seconds and peak RSS in MB, on one line.
timed() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$work/time"
}

# The median of column K of a file of runs: median FILE K.
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }

# As timed, with the wall time taken from the shell's microsecond clock (GNU time's moves in
# steps of 10 ms, the harness's in about 50 ms: too coarse for runs of a fraction of a second).
timed_fine() {
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" '{ printf "%.4f %.3f %.0f\n", e - s, $1 + $2, $3 / 1024 }' \
        "$work/time"
}
