#!/usr/bin/env bash
# zsh_fish_completion_test.sh ROOT: gifloom-cli's and lumireg's zsh and fish completion as
# installed under ROOT (an install into a staging folder), completing the installed programs'
# commands, options and files: fish through its own completion engine, zsh's function with
# compadd and _files standing in for the completion system's.
set -euo pipefail
export LC_ALL=C
root=$1
export PATH=$root/bin:$PATH
zsh_file=$(find "$root/share/zsh" -name _gifloom-cli | head -1)
fish_file=$root/share/fish/vendor_completions.d/gifloom-cli.fish
lumireg_zsh_file=$(find "$root/share/zsh" -name _lumireg | head -1)
lumireg_fish_file=$root/share/fish/vendor_completions.d/lumireg.fish
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir shots
touch walk.gif still.png pages.json keys.reg

faults=0
check() {
    local shell=$1 line=$2 expected=$3 got=$4
    got=$(sort -u <<<"$got" | { grep -v '^$' || true; } | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "$shell: '$line': expected '$expected', got '$got'" >&2
        faults=$((faults + 1))
    fi
}

# zsh: the words of the line, the cursor in the last; compadd offers what starts with it.
zsh_completes() {
    local line=$1
    zsh -f -c '
        compadd() { while [[ $# -gt 0 && $1 != -- ]]; do shift; done; shift
                    local w; for w in "$@"; do [[ $w == ${PREFIX}* ]] && print -r -- $w; done }
        _files() { print -r -- "FILES${*:+ $*}" }
        words=(${(z)1}); [[ $1 == *" " ]] && words+=("")
        CURRENT=${#words}; PREFIX=${words[CURRENT]}
        source "$2"' zsh "$line" "${2:-$zsh_file}"
}
fish_completes() {
    fish --no-config -c "source '${2:-$fish_file}'; complete -C \"\$argv[1]\"" "$1" | cut -f1
}

both() {
    local line=$1 expected=$2
    check zsh "$line" "$expected" "$(zsh_completes "$line")"
    check fish "$line" "$expected" "$(fish_completes "$line")"
}

both "gifloom-cli " "--help --version burst compare divide grid help info make optimize unloop"
both "gifloom-cli d" "divide"
both "gifloom-cli help m" "make"
both "gifloom-cli make --s" "--size --speed --start"
# Options of one command, and not those of another.
both "gifloom-cli grid --f" "--force"
both "gifloom-cli compare --f" "--fit --flip"
both "gifloom-cli compare --flip " "horizontal vertical"
both "gifloom-cli burst --m" ""
both "gifloom-cli compare --j" "--json"
both "gifloom-cli make --size m" "max min"
both "gifloom-cli make --fit " "fill letterbox stretch"
both "gifloom-cli compare --fit f" "fill"
both "gifloom-cli burst " "4 9"
both "gifloom-cli make --pages " ""
both "gifloom-cli make --loop " "0"
# Files: zsh's stand-in names the kind asked for; fish offers them.
check zsh "info s" "FILES" "$(zsh_completes "gifloom-cli info s")"
check fish "info s" "shots/ still.png" "$(fish_completes "gifloom-cli info s")"
check zsh "divide -o" "FILES -/" "$(zsh_completes "gifloom-cli divide walk.gif -o ")"
check fish "divide -o" "shots/" "$(fish_completes "gifloom-cli divide walk.gif -o ")"
check zsh "make --manifest" "FILES -g *.json(-.)" "$(zsh_completes "gifloom-cli make --manifest ")"

# lumireg: its commands, the keys' roots (what can be offered without reading the store),
# value types, options, and .reg files where a file is taken.
lumireg() {
    local line=$1 expected=$2
    check zsh "$line" "$expected" "$(zsh_completes "$line" "$lumireg_zsh_file")"
    check fish "$line" "$expected" "$(fish_completes "$line" "$lumireg_fish_file")"
}
lumireg "lumireg " "--help delete export import query set"
lumireg "lumireg ex" "export"
lumireg "lumireg query HKEY_L" 'HKEY_LOCAL_MACHINE\'
lumireg "lumireg delete H" 'HKCU\ HKEY_CURRENT_USER\ HKEY_LOCAL_MACHINE\ HKLM\'
lumireg "lumireg set HKCU\\A N --type " "REG_DWORD REG_SZ"
lumireg "lumireg set HKCU\\A N --data " ""
lumireg "lumireg query HKCU\\A --" "--value"
lumireg "lumireg set HKCU\\A N --" "--data --type"
check zsh "lumireg import" "FILES -g *.reg(-.)" "$(zsh_completes "lumireg import " "$lumireg_zsh_file")"
check fish "lumireg import" "keys.reg shots/" "$(fish_completes "lumireg import " "$lumireg_fish_file")"
check fish "lumireg export" "keys.reg" "$(fish_completes "lumireg export HKCU\\A k" "$lumireg_fish_file")"

[ "$faults" -eq 0 ] || exit 1
echo "zsh and fish completion of gifloom-cli and lumireg: as expected"
