#!/usr/bin/env bash
# man_page_matches_help.sh PROGRAM PAGE.scd: the program's --help and its manual page
# source name the same options, and the page names every command that --help lists.
set -euo pipefail
program=$1
page=$2
name=$(basename "$program")

help=$("$program" --help)
faults=0
fault() {
    echo "$name: $*" >&2
    faults=$((faults + 1))
}

options_of() { grep -oE -- '(^|[^a-z-])--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*' | sort -u; }

while read -r option; do
    grep -qF -- "*$option*" "$page" || fault "--help names $option, the page does not"
done < <(options_of <<<"$help")

while read -r option; do
    grep -qF -- "$option" <<<"$help" && continue
    fault "the page names $option, --help does not"
done < <(options_of <"$page")

# Commands: gifloom-cli lists them indented under "Commands:", lumireg after its name.
case "$name" in
gifloom-cli) commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z]+' || true) ;;
lumireg) commands=$(grep -oE 'lumireg [a-z]+' <<<"$help" | cut -d' ' -f2 || true) ;;
*) commands= ;;
esac
for command in $commands; do
    grep -qE "^\*($name )?$command\*" "$page" || fault "the page has no entry for the command $command"
done

[ "$faults" -eq 0 ] || exit 1
echo "$name: --help and the manual page agree"
