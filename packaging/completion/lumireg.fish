# fish completion for lumireg: its commands, the keys' roots, value types, options and .reg
# files, as bash's.

# The words before the cursor, the program's name first.
function __lumireg_words
    commandline -opc
end

# Whether the line so far is "lumireg COMMAND" with count words in all, for one of the
# commands (any when none is given).
function __lumireg_at -a commands count
    set -l words (__lumireg_words)
    test (count $words) -eq $count; or return 1
    test -z "$commands"; or contains -- $words[2] (string split ' ' -- $commands)
end

# The folders and .reg files that start the word under the cursor.
function __lumireg_reg_files
    for file in (commandline -ct)*
        if test -d $file
            echo $file/
        else if string match -q -- '*.reg' $file
            echo $file
        end
    end
end

function __lumireg_after
    test (__lumireg_words)[-1] = $argv[1]
end

complete -c lumireg -f
complete -c lumireg -n '__lumireg_at "" 1' -a 'query set delete import export --help'
complete -c lumireg -n '__lumireg_after --type' -x -a 'REG_SZ REG_DWORD'
complete -c lumireg -n '__lumireg_after --value; or __lumireg_after --data' -x
complete -c lumireg -n 'contains -- (__lumireg_words)[2] query delete; and string match -q -- "-*" (commandline -ct)' -a '--value'
complete -c lumireg -n 'contains -- (__lumireg_words)[2] set; and string match -q -- "-*" (commandline -ct)' -a '--type --data'
# The key comes first after the command (but for import): its root is all that can be
# offered without reading the store.
complete -c lumireg -n '__lumireg_at "query set delete export" 2; and not string match -q -- "-*" (commandline -ct)' -x \
    -a 'HKLM\\\\ HKCU\\\\ HKEY_LOCAL_MACHINE\\\\ HKEY_CURRENT_USER\\\\'
complete -c lumireg -n '__lumireg_at import 2; or __lumireg_at export 3' -x \
    -a '(__lumireg_reg_files)'
