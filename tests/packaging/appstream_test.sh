#!/usr/bin/env bash
# appstream_test.sh ROOT: the AppStream metadata installed under ROOT (an install into a
# staging folder) is valid, and what it names is installed beside it.
set -euo pipefail
root=$1
metainfo=$root/share/metainfo/invalid.lumicrate.gifloom.metainfo.xml
faults=0
fault() {
    echo "$*" >&2
    faults=$((faults + 1))
}

appstreamcli validate --no-net "$metainfo" || fault "appstreamcli refuses $metainfo"

# The launchable names the installed desktop entry, and the metadata the entry's own name.
desktop_id=$(grep -oP '<launchable type="desktop-id">\K[^<]+' "$metainfo")
[ -f "$root/share/applications/$desktop_id" ] || fault "no installed desktop entry $desktop_id"
name=$(grep -oP '<name>\K[^<]+' "$metainfo")
grep -qxF "Name=$name" "$root/share/applications/$desktop_id" ||
    fault "the desktop entry is not named \"$name\""

# The screenshot is the picture that the package ships.
image=$(grep -oP '<image>\K[^<]+' "$metainfo")
shipped=$root/share/gifloom/screenshots/$(basename "$image")
[ -f "$shipped" ] && [ "$(head -c 4 "$shipped" | tail -c 3)" = PNG ] || fault "no screenshot at $shipped"

[ "$faults" -eq 0 ] || exit 1
echo "AppStream metadata: valid, with its desktop entry and screenshot installed"
