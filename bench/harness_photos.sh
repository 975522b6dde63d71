# The shared harness's 13 photos, and their reference frames at 640x480; sourced by the
# bench scripts that measure make on them.
#
# Sets pictures (BENCH_PHOTOS, a list separated by blanks, replaces them). harness_references
# makes the harness's Lanczos reference frames once into $work/ref (needs $python, $harness
# and $work) and sets ref_files.

if [ -n "${BENCH_PHOTOS:-}" ]; then
    read -r -a pictures <<<"$BENCH_PHOTOS"
else
    photos=/usr/share/backgrounds/mate
    pictures=()
    for name in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm \
        TwoWings Wood YellowFlower; do
        pictures+=("$photos/nature/$name.jpg")
    done
    pictures+=("$photos/abstract/Elephants_3840x2160.jpg")
fi

harness_references() {
    refs="$work/ref"
    if [ ! -f "$refs/ref_$(printf %04d "${#pictures[@]}").png" ]; then
        "$python" "$harness/mkref.py" 640x480 "$refs" "${pictures[@]}"
    fi
    ref_files=("$refs"/ref_0*.png)
}
