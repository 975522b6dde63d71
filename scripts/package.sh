#!/usr/bin/env bash
# Builds the .deb: a release build with Debian's hardening flags, installed under /usr and
# packed by cpack, then checked with lintian when it is there.
#   scripts/package.sh [BUILD_DIR]     (default build/deb; the package lands in BUILD_DIR/packages)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/deb}

# The flags Debian builds its own packages with: fortified functions, stack protector,
# read-only relocations.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DGIFLOOM_TESTS=OFF -DGIFLOOM_BENCH=OFF "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j"${JOBS:-2}"
rm -f "$build"/packages/gifloom_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/packages/gifloom_*.deb)
echo "package: $deb"

if command -v lintian >/dev/null; then
    # lintian's verdict is reported, not enforced here: errors are for a person to read.
    lintian --info --display-info "$deb" || true
else
    echo "lintian is not installed (scripts/install-deps.sh --package); the package is unchecked" >&2
fi
