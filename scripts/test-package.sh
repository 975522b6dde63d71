#!/usr/bin/env bash
# Installs the .deb on a fresh Debian made with debootstrap and checks it the way a user
# would: programs on PATH, the manual page, the machine defaults and their restore, values
# set by the administrator kept over a reinstall, and nothing left behind after a purge.
# Slow (a whole system is made and the libraries downloaded): run it by hand, as root.
#   scripts/test-package.sh DEB [CHROOT]    (CHROOT default /tmp/gifloom-chroot; a chroot
#                                            already made there is reused)
set -euo pipefail
deb=$(realpath "$1")
root=${2:-/tmp/gifloom-chroot}
here=$(cd "$(dirname "$0")/.." && pwd)

# The same mirror and release as the host's apt.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+/debian/?' /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list 2>/dev/null | head -1 | awk '{print $2}' || true)
mirror=${mirror:-http://deb.debian.org/debian}

if [ ! -f "$root/etc/debian_version" ]; then
    debootstrap --variant=minbase "$suite" "$root" "$mirror"
fi
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Security and point updates too: the computed dependencies name the host's versions.
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
    : >"$root/etc/apt/sources.list"
fi
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db

mkdir -p "$root/tmp/check"
cp "$deb" "$root/tmp/check/"
cp "$here/tests/fixtures/mixed_disposal_subframes_coalesced.png" "$root/tmp/check/a.png"
cp "$here/tests/fixtures/mixed_disposal_subframes.gif" "$root/tmp/check/b.gif"
name=$(basename "$deb")
key='HKLM\SOFTWARE\Veltro Corporation\Lumicrate'

failures=0
check() {
    local what=$1
    shift
    if in_root sh -c "$*" >"$root/tmp/check/out" 2>&1; then
        echo "ok   $what"
    else
        echo "FAIL $what: $*"
        sed 's/^/     /' "$root/tmp/check/out"
        failures=$((failures + 1))
    fi
}
install_deb() {
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "$@" "/tmp/check/$name"
}
# Every file of the system but the ones that change by themselves or belong to the package
# manager; the users' own settings are left out, as a purge keeps them.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache \
        -o -path ./var/log -o -path ./var/lib/dpkg -o -path ./var/lib/apt \
        -o -path ./root/.config -o -path ./var/lib/man-db \) -prune -o -print |
        sort)
}

echo "== install on a fresh system"
install_deb
check "programs on PATH" 'command -v gifloom gifloom-cli lumireset lumireg'
check "gifloom-cli make" 'cd /tmp/check && gifloom-cli make -o out.gif --interval 0.5 a.png b.gif a.png &&
    gifloom-cli info out.gif | grep -q "out.gif: GIF, .*, 3 pages"'
check "gifloom starts its window (offscreen) and stays up" 'cd /tmp/check &&
    QT_QPA_PLATFORM=offscreen timeout 5 gifloom a.png; [ $? -eq 124 ]'
check "man gifloom-cli" 'man -P cat gifloom-cli | grep -q "make and take apart animated GIFs"'
check "man pages of all four" 'for p in gifloom gifloom-cli lumireset lumireg; do man -w $p || exit 1; done'
check "desktop entry and icons" 'test -f /usr/share/applications/gifloom.desktop &&
    test -f /usr/share/icons/hicolor/scalable/apps/gifloom.svg'
check "first values written" "lumireg query '$key\\4.1' --value ExePath | grep -q /usr/share/lumicrate &&
    lumireg query '$key' --value UseUILib | grep -q 0x1 &&
    lumireg query '$key' --value HelpPath | grep -q /usr/share/doc/gifloom"
check "RegInit.dat where ExePath points" 'test -s /usr/share/lumicrate/RegInit.dat'
check "another user reads them" "su nobody -s /bin/sh -c \"HOME=/tmp lumireg query '$key\\4.1' --value ExePath\""
check "lumireset --unattended restores the defaults" "lumireg set '$key' UseUILib --type REG_DWORD --data 7 &&
    lumireg delete '$key' --value HelpPath &&
    lumireset --unattended &&
    lumireg query '$key' --value UseUILib | grep -q 0x1 &&
    lumireg query '$key' --value HelpPath | grep -q /usr/share/doc/gifloom"
check "administrator's value kept over a reinstall" "lumireg set '$key' UseUILib --type REG_DWORD --data 0"
install_deb --reinstall
check "  ... still 0" "lumireg query '$key' --value UseUILib | grep -q 0x0"

echo "== purge, install again, purge: nothing left behind"
in_root sh -c 'dpkg -L gifloom | while read -r f; do [ -d "$f" ] || echo "$f"; done' \
    >"$root/tmp/check/files"
in_root apt-get purge -y -qq gifloom
check "the first purge takes every file and the machine-wide store" \
    'while read -r f; do [ ! -e "$f" ] || { echo "left: $f"; exit 1; }; done </tmp/check/files &&
    test -s /tmp/check/files && test ! -e /var/lib/lumicrate'
before=$(snapshot)
install_deb
check "gifloom-cli after a reinstall" 'cd /tmp/check && gifloom-cli make -o again.gif a.png a.png'
in_root lumireset --unattended --clear-user-settings >/dev/null
in_root apt-get purge -y -qq gifloom
after=$(snapshot)
if [ "$before" = "$after" ]; then
    echo "ok   purge leaves the system as it was"
else
    echo "FAIL purge leaves files behind or takes some away:"
    diff <(echo "$before") <(echo "$after") | sed 's/^/     /'
    failures=$((failures + 1))
fi

echo "== $failures failure(s)"
[ "$failures" -eq 0 ]
