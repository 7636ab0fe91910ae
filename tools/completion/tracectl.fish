# fish completion for tracectl, made from the command line's own definition: `tracectl
# --dump-options` lists every subcommand with its options and the values each takes, so this
# offers what the parser accepts and nothing else.
function __tracectl_complete
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l dump (command $tokens[1] --dump-options 2>/dev/null); or return

    # The subcommand the words name so far; an option's value is no subcommand.
    set -l path tracectl
    set -l skip 0
    for word in $tokens[2..-1]
        if test $skip -eq 1
            set skip 0
            continue
        end
        if string match -q -- '-*' $word
            set -l kind (__tracectl_kind $path (string split -m1 = -- $word)[1] $dump)
            if not string match -q -- '*=*' $word; and test -n "$kind"; and test "$kind" != flag
                set skip 1
            end
        else if contains -- "$path $word" (string match -r -- '^command\t[^\t]*' $dump | string replace -r '^command\t' '')
            set path "$path $word"
        end
    end

    set -l prev $tokens[-1]
    if test (count $tokens) -gt 1; and string match -q -- '-*' $prev
        set -l kind (__tracectl_kind $path $prev $dump)
        if test -n "$kind"; and test "$kind" != flag
            switch $kind
                case choice
                    for line in $dump
                        set -l fields (string split \t -- $line)
                        if test "$fields[1]" = option; and test "$fields[2]" = "$path"; and contains -- $prev (string split ' ' -- $fields[3])
                            string split ' ' -- $fields[5]
                        end
                    end
                case file
                    __fish_complete_path $cur
                case dir
                    __fish_complete_directories $cur
            end
            return
        end
    end

    set -l subcommands
    set -l file_argument 0
    for line in $dump
        set -l fields (string split \t -- $line)
        if test "$fields[1]" = option; and test "$fields[2]" = "$path"; and string match -q -- '-*' $cur
            for name in (string split ' ' -- $fields[3])
                printf '%s\t%s\n' $name $fields[6]
            end
        else if test "$fields[1]" = command; and string match -q -- "$path *" $fields[2]; and not string match -q -- "$path * *" $fields[2]
            set -a subcommands (string replace -- "$path " '' $fields[2])\t$fields[3]
        else if test "$fields[1]" = argument; and test "$fields[2]" = "$path"; and test "$fields[4]" = file
            set file_argument 1
        end
    end
    if string match -q -- '-*' $cur
        return
    end
    if test (count $subcommands) -gt 0
        printf '%s\n' $subcommands
    else if test $file_argument -eq 1
        __fish_complete_path $cur
    end
end

# The kind of value an option of a subcommand takes (flag, choice, file, dir, text), or nothing.
function __tracectl_kind
    set -l path $argv[1]
    set -l option $argv[2]
    for line in $argv[3..-1]
        set -l fields (string split \t -- $line)
        if test "$fields[1]" = option; and test "$fields[2]" = "$path"; and contains -- $option (string split ' ' -- $fields[3])
            echo $fields[4]
            return
        end
    end
end

complete -c tracectl -f -a '(__tracectl_complete)'
