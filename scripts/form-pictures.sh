#!/usr/bin/env bash
# Remakes docs/form101-*.png: the running editor form, its template's rectangles, and both in one.
#   scripts/form-pictures.sh        (BUILD_DIR=... builds elsewhere than build/)
# Installs nothing: it needs what scripts/install-deps.sh installs, and openbox.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
build=${BUILD_DIR:-build}
title="Lumicrate Animation Tool"

# Runs under the X server, where the script calls itself with --shoot FOLDER: a window
# manager, the program with the folder's three pictures (the last one previewed), then a
# picture of its window, which without the frame is the client area and so exactly the form.
shoot() {
    openbox >/dev/null 2>&1 &
    local work=$1 openbox=$! window="" gifloom
    "$build/bin/gifloom" "$work/walk.gif" "$work/card.png" "$work/sky.jpg" &
    gifloom=$!
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -n "$window" ]; then
        sleep 2  # the preview and the list fill in just after the window shows
        import -window "$window" docs/form101-screenshot.png
    else
        echo "form-pictures: no window titled '$title' within 20 s" >&2
    fi
    kill "$gifloom" "$openbox" 2>/dev/null || true
    wait "$gifloom" "$openbox" || true
    [ -n "$window" ]
}
if [ "${1:-}" = --shoot ]; then
    shoot "$2"
    exit
fi

missing=()
for tool in xvfb-run openbox xdotool convert import identify; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "form-pictures: missing ${missing[*]}; run scripts/install-deps.sh" \
        "(and apt-get install openbox for openbox)" >&2
    exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target gifloom form_drawing

# The pictures, the settings store and the program's temporary files all live in here, so
# the program starts from its defaults and the user's own settings stay untouched.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
convert -size 640x480 gradient:skyblue-navy -fill gold -draw "circle 470,130 470,70" \
    "$work/sky.jpg"
convert -size 300x200 xc:orange -fill white -draw "circle 150,100 150,30" "$work/card.png"
cp tests/fixtures/mixed_disposal_subframes.gif "$work/walk.gif"
mkdir -p docs

BUILD_DIR=$build QT_QPA_PLATFORM=xcb LUMICRATE_REGISTRY_DIR=$work/registry \
    TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime \
    xvfb-run -a -s "-screen 0 1024x768x24" "$self" --shoot "$work"

XDG_RUNTIME_DIR=$work/runtime "$build/bin/form_drawing" docs/form101-template.png
XDG_RUNTIME_DIR=$work/runtime "$build/bin/form_drawing" docs/form101-overlay.png \
    docs/form101-screenshot.png
shot=$(identify -format %wx%h docs/form101-screenshot.png)
drawn=$(identify -format %wx%h docs/form101-template.png)
if [ "$shot" != "$drawn" ]; then
    echo "form-pictures: the window is $shot but the form is $drawn" >&2
    exit 1
fi
echo "wrote docs/form101-screenshot.png, docs/form101-template.png, docs/form101-overlay.png ($shot)"
