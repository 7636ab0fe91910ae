#!/usr/bin/env bash
# tracectl as a command-line tool, through its real binary: --version, unknown subcommands, the
# one exit-code table, '-' for standard streams, usage at a terminal, every script error,
# vehicle fields, timed script lines and pipes, silent loggers, progress only on a terminal, and
# the man page and completion against the options the binary has.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"

# Runs tracectl with a pseudo-terminal as standard input, output and error; RC and OUT (both
# streams, as the terminal shows them).
run_at_terminal() {
    script -qec "$(printf '%q ' "$TRACECTL" "$@")" /dev/null >"$CASE_DIR/tty" 2>&1 </dev/null
    RC=$?
    OUT="$(tr -d '\r' <"$CASE_DIR/tty")"
}
# The time attribute of the built-in configuration's records, in milliseconds of the day.
record_millis() { # trace file
    sed -n 's/.*<Record time="[0-9-]* \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\)".*/\1 \2 \3 \4/p' "$1" \
        | while read -r h m s ms; do echo $(((10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$ms)); done
}
case_version_and_subcommands() {
    local version
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BINARY_DIR/CMakeCache.txt")"
    run --version
    expect_eq "--version exit code" 0 "$RC"
    expect_eq "--version first line" "tracectl $version" "$(head -n 1 <<<"$OUT")"
    run recrod x
    expect_eq "unknown subcommand exit code" 2 "$RC"
    expect_eq "unknown subcommand" "tracectl: unknown subcommand 'recrod' (see --help)" "$ERR"
    run --help
    expect_eq "--help exit code" 0 "$RC"
}

# One code and one message for one kind of failure, whatever the subcommand.
case_exit_codes() {
    local arguments
    printf 'msg info - Content x\n' >ok.trace
    for arguments in "record missing.trace" "record --config missing.xml ok.trace" \
        "registry list missing.xml" "decipher missing.xml out.xml" \
        "encipher missing.xml out.xml" "view missing.xml -o page.html" \
        "view --decipher missing.xml -o page.html" "export missing.xml" \
        "diff missing.xml ok.trace" "diff ok.trace missing.xml" \
        "catalog add --db c.db missing.xml"; do
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] exit code for a missing input" 66 "$RC"
        expect_contains "[$arguments] message" \
            "tracectl: cannot read missing.$(sed 's/.*missing\.\([a-z]*\).*/\1/' <<<"$arguments"): No such file or directory" "$ERR"
    done
    [ ! -e traces ] || fail "a missing input left $(find traces)"
    run registry list "$SOURCE_DIR/README.md"
    expect_eq "registry list of a non-registry: exit code" 1 "$RC"
    expect_eq "registry list of a non-registry" \
        "tracectl: $SOURCE_DIR/README.md is not a trace file registry" "$ERR"
    for arguments in "record --handling two ok.trace" "record --nonsense ok.trace" "registry frobnicate"; do
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] exit code for a wrong command line" 2 "$RC"
    done
}

case_standard_streams() {
    run record --pattern piped < <(printf 'msg info S1 Content from a pipe\n')
    expect_eq "record - exit code" 0 "$RC"
    expect_eq "record from a pipe" "$CASE_DIR/traces/piped.xml" "$OUT"
    run registry list - <traces/registry.xml
    expect_eq "registry list - exit code" 0 "$RC"
    expect_eq "registry list -" "$(printf 'LOCAL\t%s' "$CASE_DIR/traces/piped.xml")" "$OUT"
    printf 'msg info S1 Content with a configuration from standard input\n' >one.trace
    run record --config - --pattern config one.trace <"$SOURCE_DIR/config/log4cxx.xml"
    expect_eq "--config - exit code" 0 "$RC"
    grep -q 'from standard input' traces/config.xml || fail "--config - did not trace"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "--config - left $(ls -A "$TMPDIR")"
    run record --config - </dev/null
    expect_eq "--config - with the script on standard input: exit code" 2 "$RC"
    [ ! -e ./- ] || fail "a file named '-' was made"
    run_at_terminal record
    expect_eq "record at a terminal without a script: exit code" 2 "$RC"
    expect_contains "record at a terminal without a script" "Usage: tracectl record" "$OUT"

    # encipher, decipher and view: '-' in and out, and never a file named '-'.
    run record --encipher --pattern secret one.trace
    run encipher one.trace -
    expect_eq "encipher IN - exit code" 0 "$RC"
    expect_contains "encipher IN -" "<VaultixEnvelope" "$OUT"
    "$TRACECTL" encipher one.trace - >envelope.xml
    run decipher - - <envelope.xml
    expect_eq "decipher - - of an envelope: exit code" 0 "$RC"
    expect_eq "decipher - - of an envelope" "$(cat one.trace)" "$OUT"
    run encipher - piped-envelope.xml <one.trace
    expect_eq "encipher - OUT exit code" 0 "$RC"
    run decipher traces/secret.xml -
    expect_eq "decipher IN - exit code" 0 "$RC"
    expect_contains "decipher IN -" "with a configuration from standard input</Message>" "$OUT"
    run decipher - clear.xml < <(cat traces/secret.xml)
    expect_eq "decipher - OUT from a pipe: exit code" 0 "$RC"
    expect_eq "decipher - OUT from a pipe" "$OUT" ""
    grep -q 'with a configuration from standard input</Message>' clear.xml \
        || fail "decipher - OUT did not decipher standard input"
    run decipher - failed.xml <<<"<r>VX2:AAAA</r>"
    expect_eq "decipher - of a damaged token: exit code" 4 "$RC"
    run view - < <(cat traces/secret.xml)
    expect_eq "view - exit code" 0 "$RC"
    expect_contains "view - writes the page to standard output" "<!DOCTYPE html" "$OUT"
    run view --decipher - -o piped.html <traces/secret.xml
    expect_eq "view --decipher - exit code" 0 "$RC"
    grep -q 'with a configuration from standard input' piped.html \
        || fail "view --decipher - shows no clear record"
    run view traces/secret.xml -o -
    expect_eq "view -o - exit code" 0 "$RC"
    expect_contains "view -o -" "<!DOCTYPE html" "$OUT"
    [ ! -e traces/secret.html ] || fail "view -o - wrote a page beside the trace"
    [ ! -e ./- ] && [ ! -e traces/- ] || fail "a file named '-' was made"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "the standard streams left $(ls -A "$TMPDIR")"
}

# Every malformed line of a file is reported, then nothing is traced.
case_every_script_error() {
    printf 'msg info - Content fine\nfrobnicate\nmsg loud - Content x\n# fine\npause\n' >bad.trace
    run record bad.trace
    expect_eq "exit code" 2 "$RC"
    expect_eq "errors" "tracectl: bad.trace:2: unknown command 'frobnicate' (expected session, msg, xml, pause, resume, level, restore or alert)
tracectl: bad.trace:3: msg: bad level 'loud' (expected 0-3, warn, info, debug, default or a 32-bit integer)
tracectl: bad.trace:5: pause: missing session ('*' for all)" "$ERR"
    [ ! -e traces ] || fail "a malformed script left $(find traces)"
    for i in $(seq 1 150); do echo "bogus $i"; done >many.trace
    run record many.trace
    expect_eq "many errors: lines shown" 101 "$(wc -l <<<"$ERR")"
    expect_eq "many errors: last line" "tracectl: many.trace: 50 more malformed lines" \
        "$(tail -n 1 <<<"$ERR")"
    # From a pipe, good lines are traced as they come and bad ones reported and skipped.
    run record --pattern live < <(printf 'msg info - Content good\nbogus\nmsg info - Content also good\n')
    expect_eq "pipe with an error: exit code" 2 "$RC"
    expect_contains "pipe with an error" "tracectl: <stdin>:2: unknown command 'bogus'" "$ERR"
    grep -q 'also good' traces/live.xml || fail "the good lines of the pipe were not traced"
}

case_vehicle_fields() {
    printf 'msg info - Content x\n' >one.trace
    run record one.trace
    expect_eq "defaults exit code" 0 "$RC"
    case "$(basename "$OUT")" in
    VehBrand_VehIntName_*.xml) ;;
    *) fail "default file name: $OUT" ;;
    esac
    expect_contains "default end header" \
        'brand="VehBrand" internalName="VehIntName" vin="VXXXXXXXXXXXXXXXX"' "$(cat "$OUT")"
    run record --brand "" --internal-name X12 --vin VF1 --pattern '%B_%V' one.trace
    expect_eq "given fields file name" "$CASE_DIR/traces/VehBrand_X12.xml" "$OUT"
    expect_contains "given fields end header" 'brand="VehBrand" internalName="X12" vin="VF1"' \
        "$(cat "$OUT")"
    run record --pattern "" one.trace
    expect_eq "empty pattern exit code" 2 "$RC"
    expect_contains "empty pattern" "--pattern" "$ERR"
}

# A timed script keeps its spacing; a pipe's records carry the time their lines came.
case_timing() {
    local times gap
    printf '2024-05-01T10:00:00Z msg info - Content first\n2024-05-01T10:00:01.200Z msg info - Content second\n' >timed.trace
    run record --pattern timed timed.trace
    expect_eq "timed exit code" 0 "$RC"
    times=($(record_millis traces/timed.xml))
    gap=$((times[1] - times[0]))
    [ "$gap" -ge 1150 ] && [ "$gap" -lt 3000 ] || fail "timed lines played ${gap} ms apart, not 1200"
    run record --pattern pipe < <(
        echo 'msg info - Content early'
        sleep 1.2
        echo 'msg info - Content late'
    )
    times=($(record_millis traces/pipe.xml))
    gap=$((times[1] - times[0]))
    [ "$gap" -ge 1100 ] || fail "records from a pipe are ${gap} ms apart, not as they arrived"
    printf '2024-05-01T10:00:05Z msg info - Content a\n2024-05-01T10:00:04Z msg info - Content b\n10:00 msg info - Content c\n2024-02-30T10:00:00Z alert x\n' >backwards.trace
    run record backwards.trace
    expect_eq "bad times exit code" 2 "$RC"
    expect_eq "bad times" "tracectl: backwards.trace:2: the time is earlier than that of the line before
tracectl: backwards.trace:3: bad time '10:00' (expected an ISO 8601 time such as 2024-05-01T10:15:30.250Z)
tracectl: backwards.trace:4: bad time '2024-02-30T10:00:00Z' (expected an ISO 8601 time such as 2024-05-01T10:15:30.250Z)" "$ERR"
}

# Each logger the configuration lacks is named once, in the order the script first uses it.
case_silent_loggers() {
    for i in $(seq 1 3000); do echo "msg info - Content.Missing$((i % 1000)) m$i"; done >loggers.trace
    run record --pattern loggers loggers.trace
    expect_eq "exit code" 0 "$RC"
    expect_eq "warnings" 1000 "$(grep -c "has no logger 'Content.Missing" <<<"$ERR")"
    expect_contains "first warning" "no logger 'Content.Missing1' that" "$(head -n 1 <<<"$ERR")"
}

# The progress line shows on a terminal once work lasts, never in a pipe or a file.
case_progress() {
    printf '2024-05-01T10:00:00Z msg info - Content a\n2024-05-01T10:00:02.500Z msg info - Content b\n' >slow.trace
    run record --pattern quiet slow.trace
    expect_eq "no terminal: stderr" "" "$ERR"
    run_at_terminal record --pattern shown slow.trace
    expect_eq "terminal exit code" 0 "$RC"
    expect_contains "terminal progress" "tracectl: recording: " "$OUT"
    expect_contains "terminal path" "$CASE_DIR/traces/shown.xml" "$OUT"

    # view, decipher and encipher of an input that takes its time to come.
    printf 'msg info - Content a\n' >quick.trace
    run record --encipher --pattern secret quick.trace
    local command
    for command in "view - -o page.html" "view --decipher - -o open.html" "decipher - clear.xml" \
        "encipher - envelope.xml"; do
        script -qec "{ head -c 100 traces/secret.xml; sleep 2.5; tail -c +101 traces/secret.xml; } | $TRACECTL $command" \
            /dev/null >tty.txt 2>&1 </dev/null
        expect_eq "[$command] at a terminal: exit code" 0 "$?"
        expect_contains "[$command] at a terminal: progress" "tracectl: ${command%% *}ing" \
            "$(tr -d '\r' <tty.txt)"
    done
    { head -c 100 traces/secret.xml; sleep 2; tail -c +101 traces/secret.xml; } \
        | "$TRACECTL" view - -o quiet.html 2>err.txt
    expect_eq "view, no terminal: stderr" "" "$(cat err.txt)"
}

# The man page and the completion know every subcommand and every option of record, view,
# decipher and encipher.
case_documentation() {
    local man="$SOURCE_DIR/docs/tracectl.1" completion="$SOURCE_DIR/tools/completion/tracectl"
    local options option text
    options="$(for command in record view decipher encipher; do "$TRACECTL" $command --help; done \
        | grep -o -- '--[a-z-]*' | sort -u | grep -v -- '--help')"
    [ -n "$options" ] || fail "no options in record --help"
    if command -v groff >/dev/null; then
        text="$(groff -man -Tutf8 -P -cbou -ww "$man" 2>"$CASE_DIR/groff.err")"
        expect_eq "groff warnings" "" "$(cat "$CASE_DIR/groff.err")"
    else
        text="$(sed 's/\\-/-/g' "$man")"
    fi
    for option in $options record encipher decipher "registry list" view "EXIT STATUS" \
        "SCRIPT FORMAT"; do
        expect_contains "man page" "$option" "$text"
    done
    # The installed page names the version of the program.
    expect_contains "installed man page version" \
        "tracectl $("$TRACECTL" --version | head -n 1 | cut -d' ' -f2)" \
        "$(gzip -dc "$BINARY_DIR/generated/tracectl.1.gz" | sed -n '/^\.TH/p')"
    for option in $options; do
        grep -q -- "$option" "$completion" || fail "the completion lacks $option"
    done
    if [ -f /usr/share/bash-completion/bash_completion ]; then
        text="$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
            COMP_WORDS=(tracectl rec); COMP_CWORD=1; COMP_LINE="tracectl rec"; COMP_POINT=12
            _tracectl; echo "${COMPREPLY[*]}"
            COMP_WORDS=(tracectl record --ver); COMP_CWORD=2; COMP_LINE="tracectl record --ver"
            COMP_POINT=21; _tracectl; echo "${COMPREPLY[*]}"
            COMP_WORDS=(tracectl view --k); COMP_CWORD=2; COMP_LINE="tracectl view --k"
            COMP_POINT=17; _tracectl; echo "${COMPREPLY[*]}"' \
            _ "$completion")"
        expect_eq "completion" "record
--verbose
--key-file" "$text"
    else
        echo "SKIP: bash-completion is not installed; completion not run"
    fi
}

for test_case in case_version_and_subcommands case_exit_codes case_standard_streams \
    case_every_script_error case_vehicle_fields case_timing case_silent_loggers case_progress \
    case_documentation; do
    run_case "$test_case"
done
finish
