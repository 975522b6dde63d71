#!/usr/bin/env bash
# zsh_fish_completion_test.sh ROOT: gifloom-cli's zsh and fish completion as installed under
# ROOT (an install into a staging folder), completing the installed program's commands,
# options and files: fish through its own completion engine, zsh's function with compadd and
# _files standing in for the completion system's.
set -euo pipefail
export LC_ALL=C
root=$1
export PATH=$root/bin:$PATH
zsh_file=$(find "$root/share/zsh" -name _gifloom-cli | head -1)
fish_file=$root/share/fish/vendor_completions.d/gifloom-cli.fish
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir shots
touch walk.gif still.png pages.json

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
        source "$2"' zsh "$line" "$zsh_file"
}
fish_completes() {
    fish --no-config -c "source '$fish_file'; complete -C '$1'" | cut -f1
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

[ "$faults" -eq 0 ] || exit 1
echo "zsh and fish completion of gifloom-cli: as expected"
