#!/usr/bin/env bash
# bash_completion_test.sh ROOT: the completion files installed under ROOT (an install into a
# staging folder) loaded in bash, completing the installed programs' commands, options and files.
set -euo pipefail
export LC_ALL=C
root=$1
completions=$root/share/bash-completion/completions
export PATH=$root/bin:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir shots
touch walk.gif still.png pages.json keys.reg 'two words.gif'

faults=0
# expect FUNCTION "WORD..." "EXPECTED": completing the last word gives exactly EXPECTED
# (sorted, one space between).
expect() {
    local function=$1 line=$2 expected=$3 got
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    # A completion function may end on a failed test: only COMPREPLY counts.
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" || true
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "'$line': expected '$expected', got '$got'" >&2
        faults=$((faults + 1))
    fi
}

for program in gifloom-cli lumireg; do
    # shellcheck source=/dev/null
    source "$completions/$program"
done
function_of() { complete -p "$1" | grep -oE -- '-F [^ ]+' | cut -d' ' -f2; }
gifloom=$(function_of gifloom-cli)
lumireg=$(function_of lumireg)

# Commands, from the program's own --help.
expect "$gifloom" "gifloom-cli " "--help --version burst compare divide grid help info make optimize unloop"
expect "$gifloom" "gifloom-cli d" "divide"
expect "$gifloom" "gifloom-cli help m" "make"
# Options of one command, and not those of another.
expect "$gifloom" "gifloom-cli make --s" "--size --speed --start"
expect "$gifloom" "gifloom-cli make --w" "--width"
expect "$gifloom" "gifloom-cli grid -" "--force --help --quiet --threads -o"
expect "$gifloom" "gifloom-cli divide --m" "--manifest"
expect "$gifloom" "gifloom-cli burst --m" ""
expect "$gifloom" "gifloom-cli compare -" "--crop --fit --flip --help --json --matte --quiet --rotate --start"
expect "$gifloom" "gifloom-cli compare --rotate " "180 270 90"
expect "$gifloom" "gifloom-cli compare --fit f" "fill"
expect "$gifloom" "gifloom-cli make --q" "--quiet"
expect "$gifloom" "gifloom-cli info --t" ""
# Option values and operands.
expect "$gifloom" "gifloom-cli make --size m" "max min"
expect "$gifloom" "gifloom-cli make --c" "--colors --crop"
expect "$gifloom" "gifloom-cli make --fit " "fill letterbox stretch"
expect "$gifloom" "gifloom-cli make --flip " "horizontal vertical"
expect "$gifloom" "gifloom-cli make --matte w" "white"
expect "$gifloom" "gifloom-cli make --rotate 2" "270"
expect "$gifloom" "gifloom-cli make --dither d" "diffusion"
expect "$gifloom" "gifloom-cli burst " "4 9"
# The edits: their names, and no file offered for a list of pages.
expect "$gifloom" "gifloom-cli make --re" "--reverse"
expect "$gifloom" "gifloom-cli make --pages " ""
expect "$gifloom" "gifloom-cli make --loop " "0"
# Files: every file for pictures, GIFs for make's output, folders for a divide's.
expect "$gifloom" "gifloom-cli make -o OUT.gif " "keys.reg pages.json shots still.png two words.gif walk.gif"
expect "$gifloom" "gifloom-cli make -o w" "walk.gif"
expect "$gifloom" "gifloom-cli make --manifest " "pages.json shots"
expect "$gifloom" "gifloom-cli divide walk.gif -o " "shots"
expect "$gifloom" "gifloom-cli info s" "shots still.png"

expect "$lumireg" "lumireg " "--help delete export import query set"
# A key's root with its backslash as the shell takes it: doubled, or inside quotes.
expect "$lumireg" "lumireg query HKC" 'HKCU\\'
expect "$lumireg" "lumireg export 'HKEY_L" "'HKEY_LOCAL_MACHINE\\"
expect "$lumireg" "lumireg set HKCU\\A N --type " "REG_DWORD REG_SZ"
expect "$lumireg" "lumireg query HKCU\\A --" "--value"
expect "$lumireg" "lumireg import " "keys.reg shots"

[ "$faults" -eq 0 ] || exit 1
echo "bash completion of gifloom-cli and lumireg: as expected"
