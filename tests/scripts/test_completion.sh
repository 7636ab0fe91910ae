#!/usr/bin/env bash
# The completions (bash, zsh, fish) and the manual against the parser's own definition: each
# completion offers, for every subcommand, exactly its options, the values of its choices, file
# names only where a file is taken; the man page and docs/tracectl.md list every subcommand
# with exactly its options. Each shell that is installed is run for real.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"

COMPLETION_DIR="$SOURCE_DIR/tools/completion"
# The completions run "tracectl" as the shell finds it.
export PATH="$BINARY_DIR/tools:$PATH"
DUMP="$WORK/dump"
"$TRACECTL" --dump-options >"$DUMP"
# A file and a directory that only file completion offers.
mkdir -p "$WORK/cwd/decoy.dir"
: >"$WORK/cwd/decoy.file"
cd "$WORK/cwd" || exit 1

commands() { awk -F'\t' '$1 == "command" { print $2 }' "$DUMP"; }
# The long and short names of a command's options, sorted, one a line.
options_of() { awk -F'\t' -v p="$1" '$1 == "option" && $2 == p { print $3 }' "$DUMP" | tr ' ' '\n' | sort; }
children_of() { awk -F'\t' -v p="$1" '$1 == "command" && index($2, p " ") == 1 && split(substr($2, length(p) + 2), w, " ") == 1 { print substr($2, length(p) + 2) }' "$DUMP" | sort; }
# Each option of a command with its kind and values: NAME<TAB>KIND<TAB>VALUES.
option_kinds() { awk -F'\t' -v p="$1" '$1 == "option" && $2 == p { n = split($3, names, " "); for (i = 1; i <= n; i++) print names[i] "\t" $4 "\t" $5 }' "$DUMP"; }
has_file_argument() { awk -F'\t' -v p="$1" '$1 == "argument" && $2 == p && $4 == "file" { found = 1 } END { exit !found }' "$DUMP"; }
sorted_words() { tr ' \t' '\n\n' | sed '/^$/d' | sort -u; }

begin "the definition: every line well-formed, hidden from --help"
expect_eq "lines of 3 or 6 fields" "" "$(awk -F'\t' '!(($1 == "command" && NF == 3) || (($1 == "option" || $1 == "argument") && NF == 6))' "$DUMP")"
expect_eq "kinds" "" "$(awk -F'\t' '$1 != "command" && $4 !~ /^(flag|choice|file|dir|text)$/' "$DUMP")"
expect_eq "choices have values" "" "$(awk -F'\t' '$4 == "choice" && $5 == "-"' "$DUMP")"
expect_contains "subcommands" "tracectl catalog stats" "$(commands)"
expect_lacks "not in --help" "dump-options" "$("$TRACECTL" --help)"
end

# Completions of a command line (the last word being completed) by one shell, one a line.
complete_bash() {
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
        read -ra COMP_WORDS <<<"$2"; [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$2"; COMP_POINT=${#2}
        _tracectl; printf "%s\n" "${COMPREPLY[@]}"' _ "$COMPLETION_DIR/tracectl" "$1" 2>&1 |
        sed 's:/$::'
}
# zsh's completion builtins stand in for the line editor: what the function hands them is what
# zsh would show (compadd's words, _describe's names, _files as the words FILES or DIRS).
complete_zsh() {
    zsh -fc 'compadd() { while [[ $1 != -- ]]; do shift; done; shift; print -rl -- "$@"; }
        _files() { if [[ $1 == -/ ]]; then print -r -- DIRS; else print -r -- FILES; fi; }
        _describe() { local x; for x in ${(P)2}; do print -r -- "${x%%:*}"; done; }
        source "$1" >/dev/null 2>&1
        words=(${(z)2}); [[ $2 == *" " ]] && words+=(""); CURRENT=$#words; _tracectl' \
        _ "$COMPLETION_DIR/_tracectl" "$1" 2>&1 |
        sed 's/^FILES$/decoy.dir\ndecoy.file/; s/^DIRS$/decoy.dir/'
}
# What zsh lists for a line and a Tab, in a pseudo-terminal (zpty), waiting up to 10 seconds
# for the listing.
zsh_listing() {
    zsh -fc 'zmodload zsh/zpty
        zpty z "zsh -f -i"
        zpty -w z "PS1=\"> \"; fpath=($2 \$fpath); autoload -Uz compinit; compinit -u -D"
        zpty -w -n z "$1"$'"'"'\t'"'"'
        local all="" chunk
        for i in {1..100}; do
            while zpty -r -t z chunk; do all+=$chunk; done
            # The line, then after the listing the line drawn again.
            [[ $all == *"$1"*$'"'"'\n'"'"'*"$1"* ]] && break
            sleep 0.1
        done
        zpty -d z
        print -r -- "$all"' _ "$1" "$CASE_DIR/fpath" 2>&1 | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g'
}
complete_fish() {
    fish --no-config -c 'source $argv[1]; complete -C "$argv[2]"' "$COMPLETION_DIR/tracectl.fish" "$1" 2>&1 |
        cut -f1 | sed 's:/$::'
}

# The completions of one shell against the definition, command by command.
check_shell() { # shell
    local shell="$1" command expected got name kind values
    begin "$shell: every command's options, subcommands, choices and files"
    while read -r command; do
        local line="${command#tracectl}"
        line="tracectl${line}"
        # A prefix both "-" and "--" names match: zsh and bash filter later or not at all.
        expected="$(options_of "$command")"
        got="$(complete_"$shell" "$line -" | sorted_words)"
        [ "$shell" = fish ] && got="$(complete_fish "$line -" | sorted_words)"
        expect_eq "[$line -] options" "$expected" "$got"
        expected="$(children_of "$command")"
        if [ -n "$expected" ]; then
            got="$(complete_"$shell" "$line " | sorted_words)"
            expect_eq "[$line ] subcommands" "$expected" "$got"
        else
            got="$(complete_"$shell" "$line " | sorted_words | tr '\n' ' ')"
            if has_file_argument "$command"; then
                expect_contains "[$line ] file names" "decoy.file" "$got"
            else
                expect_eq "[$line ] no file names" "" "$got"
            fi
        fi
        while IFS=$'\t' read -r name kind values; do
            case "$kind" in
            flag) continue ;;
            choice) expected="$(sorted_words <<<"$values")" ;;
            file) expected="$(printf 'decoy.dir\ndecoy.file\n')" ;;
            dir) expected="decoy.dir" ;;
            text) expected="" ;;
            esac
            got="$(complete_"$shell" "$line $name " | sorted_words)"
            expect_eq "[$line $name ] values" "$expected" "$got"
        done < <(option_kinds "$command")
    done < <(commands)
    end

    begin "$shell: an option's value is no subcommand, and a subcommand is found after options"
    expect_eq "after a value" "$(printf 'jsonl\ntext')" "$(complete_"$shell" "tracectl follow --trace-dir catalog -o " | sorted_words)"
    expect_eq "the command after a flag" "$(options_of "tracectl catalog prune")" \
        "$(complete_"$shell" "tracectl catalog prune --dry-run -" | sorted_words)"
    end
}

if [ -f /usr/share/bash-completion/bash_completion ]; then
    check_shell bash
    begin "bash: --opt=value"
    expect_eq "a choice after =" "csv" "$(complete_bash "tracectl export --format=c")"
    end
else
    echo "SKIP bash: bash-completion is not installed"
fi
if command -v zsh >/dev/null; then
    begin "zsh: the file is a valid completion function"
    zsh -fn "$COMPLETION_DIR/_tracectl" || fail "zsh -n refuses it"
    expect_eq "first line" "#compdef tracectl" "$(head -n 1 "$COMPLETION_DIR/_tracectl")"
    end
    check_shell zsh
    # Once through zsh's own line editor and completion system, the file found on $fpath as
    # an installed one is: what the line lists after a Tab.
    begin "zsh: through the line editor"
    mkdir -p "$CASE_DIR/fpath"
    cp "$COMPLETION_DIR/_tracectl" "$CASE_DIR/fpath/"
    for line in "tracectl follow -o |jsonl  text" "tracectl catalog search --level |debug    error"; do
        listed="$(zsh_listing "${line%%|*}")"
        expect_contains "[${line%%|*}]" "${line#*|}" "$listed"
    done
    end
else
    echo "SKIP zsh: not installed"
fi
if command -v fish >/dev/null; then
    check_shell fish
else
    echo "SKIP fish: not installed"
fi

# The options a section of a manual names, sorted: --long ones, and -x short ones at a word's
# start.
named_options() { grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[^-]+//' | sort -u; }
# Every option of a command, and only those, in its section of a manual; --help, the same
# everywhere, need not be repeated, nor the short names the section gives beside long ones.
check_section() { # what, command, section text
    local what="$1" command="$2" text="$3" option
    [ -n "$text" ] || { fail "$what: no section for $command"; return; }
    local named defined
    named="$(named_options <<<"$text")"
    defined="$(options_of "$command")"
    while read -r option; do
        case "$option" in -h | --help) continue ;; esac
        grep -qxF -- "$option" <<<"$named" || fail "$what: $command: $option not described"
    done <<<"$defined"
    while read -r option; do
        [ -n "$option" ] || continue
        grep -qxF -- "$option" <<<"$defined" || fail "$what: $command: names $option, which it does not take"
    done <<<"$named"
}

begin "the man page: every command with exactly its options"
MAN="$SOURCE_DIR/docs/tracectl.1"
if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww "$MAN" >/dev/null 2>"$CASE_DIR/groff.err"
    expect_eq "groff warnings" "" "$(cat "$CASE_DIR/groff.err")"
fi
while read -r command; do
    # A command's section: from its .SS heading to the next heading.
    section="$(awk -v h=".SS \"$command\"" '$0 == h { on = 1; next } on && /^\.S[SH]/ { exit } on' "$MAN" | sed 's/\\-/-/g; s/\\f[BIRP]//g')"
    check_section "man page" "$command" "$section"
done < <(commands | grep -v '^tracectl$')
# The installed page names the version of the program.
if [ -f "$BINARY_DIR/generated/tracectl.1.gz" ]; then
    expect_contains "installed man page version" \
        "tracectl $("$TRACECTL" --version | head -n 1 | cut -d' ' -f2)" \
        "$(gzip -dc "$BINARY_DIR/generated/tracectl.1.gz" | sed -n '/^\.TH/p')"
fi
end

begin "docs/tracectl.md: every command with exactly its options"
while read -r command; do
    section="$(awk -v h="### \`$command\`" '$0 == h || index($0, h " ") == 1 { on = 1; next } on && /^#/ { exit } on' "$SOURCE_DIR/docs/tracectl.md")"
    check_section "tracectl.md" "$command" "$section"
done < <(commands | grep -v '^tracectl$')
end

finish completion
