#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, and runs each for a bounded time, starting from its seed corpus in tests/fuzz/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   default 60 seconds each, every target
# New inputs that reach new code are kept in build-fuzz/corpus/<target>/; a crash, leak or
# hang is kept in build-fuzz/findings/<target>/ and named at the end. Copy the ones worth
# keeping into tests/fuzz/corpus/<target>/, where the test suite replays them.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz || exit 1

seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
# Every target that tests/fuzz/CMakeLists.txt builds, so that a new one is never left out.
mapfile -t all < <(sed -n 's/^gifloom_add_fuzz_target(\([a-z_0-9]*\) .*/\1/p' tests/fuzz/CMakeLists.txt)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
        -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
        -DGIFLOOM_TESTS=OFF -DGIFLOOM_BENCH=OFF -DGIFLOOM_FUZZ=ON >/dev/null || exit 1
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" || exit 1

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$PWD/scripts/sanitize/ubsan.supp:print_stacktrace=1:halt_on_error=1"
# The targets that read files write them often: a folder in memory spares the disk.
[ -z "${TMPDIR:-}" ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
failed=()
for t in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$t
    findings=build-fuzz/findings/$t
    mkdir -p "$corpus" "$findings"
    echo "== $t: $seconds s" >&2
    # -timeout: one input that takes longer is a hang; -rss_limit_mb: one that takes more
    # memory is a finding too. A finding stops the run of that target only.
    build-fuzz/bin/fuzz_"$t" "$corpus" "tests/fuzz/corpus/$t" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" 2>&1 | tee "build-fuzz/$t.log" |
        grep -E '^(stat::number_of_executed_units|SUMMARY|==[0-9]+==ERROR|Done)' >&2
    if ls "$findings"/* >/dev/null 2>&1; then failed+=("$t"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "findings in: ${failed[*]} (see build-fuzz/findings/)" >&2
    exit 1
fi
