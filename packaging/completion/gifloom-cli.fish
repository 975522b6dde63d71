# fish completion for gifloom-cli: its commands, each command's options and their values, and
# files. As bash's, the commands and options are read from the program's own --help, so that
# they never fall behind it.

# The commands listed under "Commands:" in the program's --help.
function __gifloom_cli_commands
    gifloom-cli --help 2>/dev/null | sed -n '/^Commands:/,/^$/p' | string match -r -g '^  ([a-z]+)'
end

# The options that "gifloom-cli COMMAND --help" names, for the command on the line.
function __gifloom_cli_options
    set -l words (commandline -opc)
    echo --help
    gifloom-cli $words[2] --help 2>/dev/null |
        grep -oE -- '(^|[ [|])(--[a-z][a-z-]*|-[a-z])([] |=,]|$)' | grep -oE -- '--?[a-z][a-z-]*' |
        sort -u
end

# Whether the line so far is "gifloom-cli COMMAND ... PREVIOUS", for one of the commands
# (any when none is given) and one of the previous words (any when none is given).
function __gifloom_cli_at
    set -l words (commandline -opc)
    test (count $words) -ge 2; or return 1
    set -l commands (string split ' ' -- $argv[1])
    test -z "$argv[1]"; or contains -- $words[2] $commands; or return 1
    test (count $argv) -lt 2; and return 0
    contains -- $words[-1] (string split ' ' -- $argv[2])
end

function __gifloom_cli_command_given
    test (count (commandline -opc)) -ge 2
end

complete -c gifloom-cli -f
complete -c gifloom-cli -n 'not __gifloom_cli_command_given' -a '(__gifloom_cli_commands) help --help --version'
complete -c gifloom-cli -n '__gifloom_cli_at help; and test (count (commandline -opc)) -eq 2' -a '(__gifloom_cli_commands)'

# Option values; an option whose value is a number or a list offers nothing.
complete -c gifloom-cli -n '__gifloom_cli_at make -o' -F -a '-'
complete -c gifloom-cli -n '__gifloom_cli_at "divide burst grid" -o' -a '(__fish_complete_directories)'
complete -c gifloom-cli -n '__gifloom_cli_at make --size' -x -a 'first first:0.5 first:1 max min'
complete -c gifloom-cli -n '__gifloom_cli_at make --damaged' -x -a 'fail keep'
complete -c gifloom-cli -n '__gifloom_cli_at "make compare" --rotate' -x -a '90 180 270'
complete -c gifloom-cli -n '__gifloom_cli_at "make compare" --flip' -x -a 'horizontal vertical'
complete -c gifloom-cli -n '__gifloom_cli_at "make compare" --fit' -x -a 'letterbox fill stretch'
complete -c gifloom-cli -n '__gifloom_cli_at make --dither' -x -a 'none ordered diffusion'
complete -c gifloom-cli -n '__gifloom_cli_at make --loop' -x -a '0'
complete -c gifloom-cli -n '__gifloom_cli_at "make divide burst grid optimize" --threads' -x -a '1 (nproc)'
complete -c gifloom-cli -n '__gifloom_cli_at make "--manifest --from"' -F
complete -c gifloom-cli -n '__gifloom_cli_at make --from' -a '-'

# Options, from the command's own --help; operands are files.
set -l __gifloom_cli_valued -o --size --damaged --rotate --flip --fit --dither --loop --manifest --from \
    --interval --fps --max-bytes --start --duration --pages --delay --crop --colors --lossy \
    --speed --width --height --background --matte --threads
complete -c gifloom-cli -n "__gifloom_cli_command_given; and not __gifloom_cli_at '' '$__gifloom_cli_valued'; and string match -q -- '-*' (commandline -ct)" \
    -a '(__gifloom_cli_options)'
# burst and grid take their count or grid first.
function __gifloom_cli_first_operand_of
    __gifloom_cli_at $argv[1]; and test (count (commandline -opc)) -eq 2
end
complete -c gifloom-cli -n "__gifloom_cli_first_operand_of burst" -x -a '4 9'
complete -c gifloom-cli -n "__gifloom_cli_first_operand_of grid" -x -a '2x2 3x3 4x4'
complete -c gifloom-cli -n "__gifloom_cli_command_given; and not __gifloom_cli_at help; and not __gifloom_cli_first_operand_of 'burst grid'; and not __gifloom_cli_at '' '$__gifloom_cli_valued'; and not string match -q -- '-*' (commandline -ct)" -F
