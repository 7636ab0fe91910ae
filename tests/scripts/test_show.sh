#!/usr/bin/env bash
# tracectl show through the real binary: its lines, several traces merged by time, colour by
# level (--color, the user's colour setting, NO_COLOR), the pager on a terminal (a fake pager
# that keeps what it got, the terminal made by script(1)), deciphering with the key rule, and
# the exit codes of what cannot be read.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
[ -x "$TRACECTL" ] || { echo "SKIP: tracectl is not built"; exit 77; }
command -v script >/dev/null || { echo "SKIP: script(1) is needed for a terminal"; exit 77; }
unset NO_COLOR TRACECTL_PAGER PAGER LESS

ESC=$'\x1b'

# Two log files whose records interleave in time, and a record with a control sequence (the C1
# CSI).
write_logs() {
    cat >a.xml <<'XML'
<Record time="2026-01-01 10:00:01.000" level="INFO" logger="Content"><Message session="S1">a one</Message></Record>
<Record time="2026-01-01 10:00:03.000" level="ERROR" logger="Content.Engine"><Message session="S1">a three &#155;2J</Message></Record>
XML
    cat >b.xml <<'XML'
<Record time="2026-01-01 10:00:02.000" level="WARN" logger="Content"><Message session="S2">b two</Message></Record>
<Record time="2026-01-01 10:00:04.000" level="FATAL" logger="Content"><Message session="S2">b four</Message></Record>
XML
}

# A pager that keeps its arguments and what it read, and a second one to tell them apart.
write_pagers() {
    printf '#!/bin/sh\necho "$@" >"%s/pager.args"\ncat >"%s/pager.in"\n' "$PWD" "$PWD" >pager
    printf '#!/bin/sh\ncat >"%s/other.in"\necho pager-done\n' "$PWD" >other-pager
    chmod +x pager other-pager
}

# Runs tracectl on a terminal of script(1); what reached the terminal in TTY, CRs removed.
# The shell of script(1) is replaced by tracectl (exec), as a job of an interactive shell stands
# alone in its process group: a shell that stayed (dash does) would be ended by a signal sent to
# the group and take tracectl's exit code with it.
run_tty() { # arguments...
    local command="exec '$TRACECTL'"
    for argument in "$@"; do
        command+=" '$argument'"
    done
    script -qec "$command" /dev/null </dev/null >tty.raw 2>&1
    RC=$?
    TTY="$(tr -d '\r' <tty.raw)"
}

case_lines_and_merge() {
    write_logs
    run show a.xml
    expect_eq "exit code" 0 "$RC"
    expect_eq "one trace: no trace column" \
        "2026-01-01 10:00:01.000 INFO  S1 Content a one
2026-01-01 10:00:03.000 ERROR S1 Content.Engine a three \\u009b2J" "$OUT"
    run show b.xml a.xml
    expect_eq "merged by time, a trace column" \
        "a.xml 2026-01-01 10:00:01.000 INFO  S1 Content a one
b.xml 2026-01-01 10:00:02.000 WARN  S2 Content b two
a.xml 2026-01-01 10:00:03.000 ERROR S1 Content.Engine a three \\u009b2J
b.xml 2026-01-01 10:00:04.000 FATAL S2 Content b four" "$OUT"
    # A header has no time: it opens its own trace's records in the merge, not the whole output.
    printf '%s\n' '<TraceStart note="c"/>' \
        '<Record time="2026-01-01 10:00:02.500" level="INFO" logger="Content"><Message session="S3">c two and a half</Message></Record>' >c.xml
    run show a.xml c.xml
    expect_eq "header in place" "a.xml 2026-01-01 10:00:01.000 INFO  S1 Content a one
c.xml header <TraceStart note=\"c\"/>
c.xml 2026-01-01 10:00:02.500 INFO  S3 Content c two and a half
a.xml 2026-01-01 10:00:03.000 ERROR S1 Content.Engine a three \\u009b2J" "$OUT"
    # A recorded trace: its header records first, as the trace has them, then its records.
    printf 'session S1\nmsg warn S1 Content hello\n' | "$TRACECTL" record --trace-dir traces - >/dev/null
    run show traces
    expect_eq "directory" 0 "$RC"
    expect_contains "header record" "header <TraceStart " "$(sed -n 1p out)"
    expect_contains "content record" " WARN  S1 Content hello" "$(tail -n 1 out)"
    run show - <a.xml
    expect_contains "standard input" "INFO  S1 Content a one" "$OUT"
}

case_colour() {
    write_logs
    run show --color=always a.xml b.xml
    expect_contains "INFO plain" $'\na.xml 2026-01-01 10:00:01.000 INFO' $'\n'"$OUT"
    expect_contains "WARN yellow" "$ESC[33mb.xml 2026-01-01 10:00:02.000 WARN  S2 Content b two$ESC[0m" "$OUT"
    expect_contains "ERROR red" "$ESC[31ma.xml" "$OUT"
    expect_contains "FATAL bold red" "$ESC[1;31mb.xml" "$OUT"
    expect_contains "a record's own sequence still escaped" 'a three \u009b2J' "$OUT"
    expect_eq "three coloured lines, each reset" 3 "$(grep -c "$ESC\[0m\$" out)"
    run show a.xml
    expect_lacks "auto, not a terminal: no colour" "$ESC" "$OUT"
    TRACECTL_COLOR=always run show a.xml
    expect_contains "the user's colour setting" "$ESC[31m" "$OUT"
    TRACECTL_COLOR=always run show --color=never a.xml
    expect_lacks "the command line wins" "$ESC" "$OUT"
    NO_COLOR=1 run show --color=always a.xml
    expect_contains "always wins over NO_COLOR" "$ESC[31m" "$OUT"
    run show --color=pink a.xml
    expect_eq "bad colour mode" 2 "$RC"
}

case_pager_on_a_terminal() {
    write_logs
    write_pagers
    PAGER="$PWD/pager" run_tty show a.xml b.xml
    expect_eq "exit code" 0 "$RC"
    expect_eq "nothing on the terminal itself" "" "$TTY"
    expect_contains "the pager got the lines, coloured" "$ESC[33mb.xml 2026-01-01 10:00:02.000 WARN" \
        "$(cat pager.in)"
    expect_eq "every line" 4 "$(wc -l <pager.in)"
    rm -f pager.in
    TRACECTL_PAGER="$PWD/other-pager" PAGER="$PWD/pager" run_tty show a.xml
    [ -f other.in ] && [ ! -f pager.in ] || fail "TRACECTL_PAGER is not the one used before PAGER"
    # The pager's command goes through the shell, with its arguments.
    PAGER="$PWD/pager -x --y" run_tty show a.xml
    expect_eq "pager arguments" "-x --y" "$(cat pager.args)"
    rm -f pager.in
    NO_COLOR=1 PAGER="$PWD/pager" run_tty show a.xml
    expect_lacks "NO_COLOR on a terminal" "$ESC" "$(cat pager.in)"
    expect_contains "still paged" "a one" "$(cat pager.in)"
    rm -f pager.in
    PAGER="$PWD/pager" run_tty show --no-pager a.xml
    [ ! -f pager.in ] || fail "--no-pager ran the pager"
    expect_contains "--no-pager: the terminal, coloured" "$ESC[31m2026-01-01 10:00:03.000 ERROR" "$TTY"
    # Not a terminal: no pager, whatever PAGER says.
    PAGER="$PWD/pager" run show a.xml
    [ ! -f pager.in ] || fail "the pager ran with the output in a file"
    # The default pager: less, told to show colours; with the screen not full it quits itself.
    if command -v less >/dev/null; then
        run_tty show a.xml
        expect_eq "less -R" 0 "$RC"
        expect_contains "less showed the colour" "$ESC[31m2026-01-01 10:00:03.000" "$TTY"
    fi
}

# A pager that cannot be run is told, and Ctrl-C while the pager runs is the pager's to answer:
# tracectl goes on feeding it rather than leaving it the terminal half-way.
case_pager_trouble() {
    write_logs
    PAGER="$PWD/no-such-pager" run_tty show a.xml
    expect_eq "no pager: exit code" 1 "$RC"
    expect_contains "no pager: told" "tracectl: cannot run the pager '$PWD/no-such-pager'" "$TTY"
    printf '#!/bin/sh\ntrap "" INT\nkill -INT 0\ncat >"%s/pager.in"\n' "$PWD" >interrupting-pager
    chmod +x interrupting-pager
    PAGER="$PWD/interrupting-pager" run_tty show a.xml b.xml
    expect_eq "Ctrl-C: exit code" 0 "$RC"
    expect_eq "Ctrl-C: every line reached the pager" 4 "$(wc -l <pager.in)"
}

case_pager_left_early() {
    for i in $(seq 1 20000); do
        printf '<Record time="2026-01-01 10:00:00.000" level="INFO" logger="Content"><Message session="S1">line %s</Message></Record>\n' "$i"
    done >big.xml
    PAGER="head -n 1" run_tty show big.xml big.xml
    expect_eq "a pager left early is no failure" 0 "$RC"
    expect_lacks "no message" "tracectl:" "$TTY"
    expect_eq "the pager's one line" 1 "$(printf '%s\n' "$TTY" | grep -c 'line 1$')"
}

case_decipher() {
    printf 'session S1\nmsg info S1 Content secret words\n' |
        "$TRACECTL" record --trace-dir secret --encipher --pattern trace - >/dev/null \
        || fail "recording an enciphered trace failed"
    grep -q 'secret words' secret/trace.xml && fail "the trace is not enciphered"
    run show secret/trace.xml
    expect_eq "the build's key" 0 "$RC"
    expect_contains "deciphered" "INFO  S1 Content secret words" "$OUT"
    expect_lacks "no token left" "[enciphered]" "$OUT"
    printf '%s\n' 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff >other.key
    chmod 600 other.key
    run show --key-file other.key secret/trace.xml
    expect_eq "foreign key" 3 "$RC"
    expect_contains "both keys named" "the key of other.key is " "$ERR"
    TRACECTL_KEY_FILE=other.key run show secret/trace.xml
    expect_eq "the key file of the environment" 3 "$RC"
    chmod 644 other.key
    run show --key-file other.key secret/trace.xml
    expect_eq "a key file open to others" 2 "$RC"
    expect_eq "nothing shown" "" "$OUT"
}

case_inputs_that_fail() {
    write_logs
    run show missing.xml a.xml
    expect_eq "missing input" 66 "$RC"
    expect_contains "named" "cannot read missing.xml" "$ERR"
    expect_contains "the others still shown" "a one" "$OUT"
    printf '<Record time="2026-01-01 10:00:05.000" level="INFO" logger="C"><Message>kept</Message></Record>\n<Record><oops></Record>\n' >broken.xml
    run show broken.xml
    expect_eq "not well-formed" 1 "$RC"
    expect_contains "the records before the fault" "kept" "$OUT"
    expect_contains "the file named" "broken.xml" "$ERR"
    run show
    expect_eq "no trace named" 2 "$RC"
}

# On a terminal, a failure is told after the pager ended, not in the middle of its screen.
case_messages_after_the_pager() {
    write_pagers
    printf '<Record><oops></Record>\n' >broken.xml
    PAGER="$PWD/other-pager" run_tty show broken.xml
    expect_eq "exit code" 1 "$RC"
    expect_eq "told after the pager's last line" "pager-done
tracectl: broken.xml" "$(printf '%s\n' "$TTY" | cut -c1-20)"
}

for test_case in case_lines_and_merge case_colour case_pager_on_a_terminal case_pager_trouble case_pager_left_early \
    case_decipher case_inputs_that_fail case_messages_after_the_pager; do
    run_case "$test_case"
done
finish show
