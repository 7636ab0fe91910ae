#!/usr/bin/env bash
# tracectl as a command-line tool, through its real binary: --version, unknown subcommands, the
# one exit-code table, '-' for standard streams, usage at a terminal, every script error,
# vehicle fields, timed script lines and pipes, the loggers of the built-in configuration, the
# pace of a replay, and progress only on a terminal. (test_completion.sh checks the man page and
# the completions against the options the binary has.)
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
    # The first line comes once tracectl has had time to start (slow under a sanitizer on a busy
    # machine): a line read late would be stamped late, and the gap look shorter than it was.
    run record --pattern pipe < <(
        sleep 1
        echo 'msg info - Content early'
        sleep 1.2
        echo 'msg info - Content late'
    )
    times=($(record_millis traces/pipe.xml))
    gap=$((times[1] - times[0]))
    [ "$gap" -ge 1000 ] || fail "records from a pipe are ${gap} ms apart, not as they arrived"
    printf '2024-05-01T10:00:05Z msg info - Content a\n2024-05-01T10:00:04Z msg info - Content b\n10:00 msg info - Content c\n2024-02-30T10:00:00Z alert x\n' >backwards.trace
    run record backwards.trace
    expect_eq "bad times exit code" 2 "$RC"
    expect_eq "bad times" "tracectl: backwards.trace:2: the time is earlier than that of the line before
tracectl: backwards.trace:3: bad time '10:00' (expected an ISO 8601 time such as 2024-05-01T10:15:30.250Z)
tracectl: backwards.trace:4: bad time '2024-02-30T10:00:00Z' (expected an ISO 8601 time such as 2024-05-01T10:15:30.250Z)" "$ERR"
}

# Each logger the configuration lacks is named once, in the order the script first uses it.
case_silent_loggers() {
    for i in $(seq 1 3000); do echo "msg info - Missing$((i % 1000)) m$i"; done >loggers.trace
    run record --pattern loggers loggers.trace
    expect_eq "exit code" 0 "$RC"
    expect_eq "warnings" 1000 "$(grep -c "has no logger 'Missing" <<<"$ERR")"
    expect_contains "first warning" "no logger 'Missing1' that" "$(head -n 1 <<<"$ERR")"
}

# The built-in configuration declares every logger under Content that a script names: a
# script file's in the configuration, a followed script's as its lines come.
case_content_loggers() {
    printf '%s\n' 'msg info - Content.Engine started' 'xml warn - Content.Engine.Injector <Fault code="P0201"/>' \
        'msg info - Other lost' 'alert kept' >loggers.trace
    run record --pattern loggers loggers.trace
    expect_eq "exit code" 0 "$RC"
    expect_eq "only the logger outside Content is dropped" \
        "tracectl: warning: the configuration has no logger 'Other' that takes messages: its messages were dropped" "$ERR"
    local trace
    trace="$(cat traces/loggers.xml)"
    expect_contains "a child of Content" 'logger="Content.Engine"><Message>started</Message>' "$trace"
    expect_contains "a grandchild, at its level" 'level="WARN" logger="Content.Engine.Injector"><Fault code="P0201"/>' "$trace"
    expect_contains "alerts as before" 'logger="Content.Alert"' "$trace"
    expect_lacks "nothing of the other" "lost" "$trace"
    # A name that is no XML name leaves the configuration well-formed: the other records stay.
    printf '%s\n' 'msg info - Content.Odd"/><x a=" odd' 'msg info - Content kept' >odd.trace
    run record --pattern odd odd.trace
    expect_eq "odd name exit code" 0 "$RC"
    expect_contains "the configuration still read" '<Message>kept</Message>' "$(cat traces/odd.xml)"
    run_stdin 'msg info - Content.Engine piped
msg info - Other lost
' record --pattern piped -
    expect_contains "a followed script's logger" 'logger="Content.Engine"><Message>piped</Message>' "$(cat traces/piped.xml)"
    expect_eq "and only the other dropped" "tracectl: warning: the configuration has no logger 'Other' that takes messages: its messages were dropped" "$ERR"
    run_stdin 'msg info - Content.Engine own
' record --config "$SOURCE_DIR/config/log4cxx.xml" --pattern own -
    expect_contains "a configuration of one's own is left as it is" "no logger 'Content.Engine'" "$ERR"
}

# --no-wait and --speed: timed lines played sooner, each record with its line's own time.
case_replay_pace() {
    printf '%s\n' '2024-05-01T10:00:00Z msg info - Content first' 'msg info - Content untimed' \
        '2024-05-01T11:00:00.250+01:00 msg info - Content.Engine same hour' \
        '2024-05-01T12:30:00Z msg info - Content last' >hours.trace
    TZ=UTC timeout 30 "$TRACECTL" record --no-wait --pattern fast hours.trace >/dev/null 2>err
    expect_eq "an hour and a half at once" "0 " "$? $(cat err)"
    expect_eq "the lines' times" "2024-05-01 10:00:00.000 2024-05-01 10:00:00.000 2024-05-01 10:00:00.250 2024-05-01 12:30:00.000" \
        "$(sed -n 's/.*<Record time="\([^"]*\)".*/\1/p' traces/fast.xml | tr '\n' ' ' | sed 's/ $//')"
    TZ=Asia/Kolkata timeout 30 "$TRACECTL" record --no-wait --pattern local hours.trace >/dev/null 2>&1
    expect_contains "in local time" '<Record time="2024-05-01 15:30:00.000"' "$(cat traces/local.xml)"

    printf '%s\n' '2024-05-01T10:00:00Z msg info - Content a' '2024-05-01T10:00:02Z msg info - Content b' >two.trace
    local start end
    start=$(date +%s%N)
    TZ=UTC run record --speed 4 --pattern quick two.trace
    end=$(date +%s%N)
    expect_eq "--speed exit code" 0 "$RC"
    local elapsed=$(((end - start) / 1000000))
    [ "$elapsed" -ge 450 ] && [ "$elapsed" -lt 1900 ] || fail "two seconds at speed 4 took ${elapsed} ms"
    expect_contains "its line's time" '<Record time="2024-05-01 10:00:02.000"' "$(cat traces/quick.xml)"
    run record --speed 0.5 --no-wait two.trace
    expect_eq "--speed with --no-wait" 2 "$RC"
    for speed in 0 -1 abc 1e9 ""; do
        run record --speed "$speed" two.trace
        expect_eq "--speed '$speed'" 2 "$RC"
    done
    [ ! -e traces/two.xml ] || fail "a refused command line recorded"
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
        | "$TRACECTL" view - --output-file quiet.html 2>err.txt
    expect_eq "view, no terminal: stderr" "" "$(cat err.txt)"
}

for test_case in case_version_and_subcommands case_exit_codes case_standard_streams \
    case_every_script_error case_vehicle_fields case_timing case_silent_loggers \
    case_content_loggers case_replay_pace case_progress; do
    run_case "$test_case"
done
finish
