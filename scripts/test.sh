#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   scripts/test.sh [CTEST OPTIONS]             in build/
#   scripts/test.sh --sanitize [CTEST OPTIONS]  every test and the fuzz corpora built with
#                                               AddressSanitizer and UndefinedBehaviorSanitizer
#                                               in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${1:-}" != "--sanitize" ]; then
    scripts/build.sh
    ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
    exit
fi
shift

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 keeps the sanitized tests quick without hiding the lines of a report.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DGIFLOOM_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"

# A report fails the test that caused it. scripts/sanitize/ holds the suppressions for
# reports inside the libraries under us (Qt, libvips, GLib), never for our own code.
supp="$PWD/scripts/sanitize"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
# The x11 tests drive a real X server by typing into it, with waits that the sanitizers'
# slowness turns into failures; the plain suite runs them, and the offscreen GUI tests run
# the same code here.
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" -LE x11 "$@"
