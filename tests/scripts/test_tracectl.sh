#!/usr/bin/env bash
# tracectl through its real binary: the example session, every kind of script line, malformed
# scripts, enciphered traces read in clear, uploads, the registry, and traces that fail.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
# Every case must leave nothing in the temporary directory.
CHECK_TMPDIR=1

FIXED=(--pattern trace --header-start '<S/>' --header-end '<E/>')

# The built-in configuration wraps each content record as <Record time level logger>...</Record>.
unwrap_records() {
    sed -E 's/^<Record time="[^"]*" level="[^"]*" logger="[^"]*">(.*)<\/Record>$/\1/' "$1"
}
without_times() {
    sed -E 's/^<Record time="[^"]*"/<Record time=""/' "$1"
}

# The main job: examples/demo.sh records the example session and shows the finished file.
case_example_session() {
    local out rc
    out="$(bash "$SOURCE_DIR/examples/demo.sh" "$BINARY_DIR" "$CASE_DIR/traces" 2>"$CASE_DIR/err")"
    rc=$?
    expect_eq "exit code" 0 "$rc"
    expect_eq "stderr" "" "$(cat "$CASE_DIR/err")"
    local file
    file="$(printf '%s\n' "$out" | sed -n 's/^Finished trace file: //p')"
    case "$file" in
    "$CASE_DIR"/traces/Make-One_X98_*.xml) ;;
    *) fail "finished file path: [$file]" ;;
    esac
    [ -f "$file" ] || { fail "no finished file"; return; }
    expect_well_formed "$file"
    expect_contains "first lines" '<?xml version="1.0" encoding="UTF-8"?>' "$out"
    expect_contains "first lines" '<TraceStart date="' "$out"
    local trace
    trace="$(cat "$file")"
    expect_contains "trace" 'timeZone="' "$trace"
    expect_contains "trace" 'vin="VXX1AB2CD3E456789"' "$trace"
    expect_contains "trace" 'Vehicle identification: VIN VXX1AB2CD3E456789' "$trace"
    expect_contains "trace" '<Fault session="S1" code="P0301" status="confirmed">' "$trace"
    expect_contains "trace" 'Fault memory cleared' "$trace"
    expect_contains "trace" '<Measure session="S1" name="CoolantTemperature" unit="degC">104.5</Measure>' "$trace"
    expect_contains "trace" '<Alert session="S1">Coolant temperature 104.5 degC is above the limit of 100 degC</Alert>' "$trace"
    expect_contains "trace" 'Engine" &amp; all values saved' "$trace"
    expect_lacks "trace" 'not traced' "$trace"
    expect_eq "log files left" "" "$(ls "$CASE_DIR/traces" | grep -v -e '\.xml$' || true)"

    run registry list "$CASE_DIR/traces/registry.xml"
    expect_eq "registry exit code" 0 "$RC"
    expect_eq "registry" "$(printf 'LOCAL\t%s' "$file")" "$OUT"
}

# Every kind of line, read from standard input with the defaults of a fresh directory.
case_every_kind_of_line() {
    local script
    script="$(printf '%s\n' \
        '# every kind of line' \
        '   # an indented comment' \
        '' \
        'session A' \
        'msg warn A Content one & <two> "three"' \
        'msg 1 - Content no session' \
        'msg debug A Content debug' \
        'msg 7 A Content seven passes: A has no state yet' \
        'msg info A Content' \
        'msg INFO B Content héllo ✓' \
        'xml default - Content <Raw a="1">x &amp; y</Raw>' \
        'xml warn - Content.Alert <ViaChild/>' \
        'xml debug - Content.Alert <Dropped/>' \
        'pause A' \
        'msg info A Content dropped' \
        'alert dropped' \
        'msg info B Content B goes on' \
        'resume A' \
        'msg 7 A Content dropped' \
        'level 1 A' \
        'msg debug A Content dropped' \
        'msg info A Content A at one' \
        'restore A' \
        'msg debug A Content A back at three' \
        'pause *' \
        'msg info - Content dropped' \
        'resume *' \
        'level warn *' \
        'msg info A Content dropped' \
        'msg info - Content no state, no global level' \
        'restore *' \
        'alert Alert & <text>' \
        'session -' \
        'alert no session')"
    script+=$'\n'"msg info C Content"$'\t'"tab"$'\t'"inside"$'\r\n'
    run_stdin "$script" record "${FIXED[@]}"
    expect_eq "exit code" 0 "$RC"
    expect_eq "stdout" "$CASE_DIR/traces/trace.xml" "$OUT"
    expect_eq "stderr" "" "$ERR"
    [ -f traces/trace.xml ] || { fail "no finished file"; return; }
    expect_well_formed traces/trace.xml
    local expected
    expected="$(printf '%s\n' \
        '<?xml version="1.0" encoding="UTF-8"?>' \
        '<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >' \
        '<RTExecLog>' \
        '<S/>' \
        '<E/>' \
        '' \
        '<Message session="A">one &amp; &lt;two&gt; "three"</Message>' \
        '<Message>no session</Message>' \
        '<Message session="A">debug</Message>' \
        '<Message session="A">seven passes: A has no state yet</Message>' \
        '<Message session="A"/>' \
        '<Message session="B">héllo ✓</Message>' \
        '<Raw a="1">x &amp; y</Raw>' \
        '<ViaChild/>' \
        '<Message session="B">B goes on</Message>' \
        '<Message session="A">A at one</Message>' \
        '<Message session="A">A back at three</Message>' \
        '<Message>no state, no global level</Message>' \
        '<Alert session="A">Alert &amp; &lt;text&gt;</Alert>' \
        '<Alert>no session</Alert>' \
        "<Message session=\"C\">tab"$'\t'"inside</Message>" \
        '' \
        '</RTExecLog>')"
    expect_eq "finished file" "$expected" "$(unwrap_records traces/trace.xml)"
    run registry list
    expect_eq "registry" "$(printf 'LOCAL\t%s' "$CASE_DIR/traces/trace.xml")" "$OUT"
}

# Each kind of malformed line, on line 3 of its script: one clear line, nothing traced.
MALFORMED=(
    "frobnicate now|unknown command 'frobnicate' (expected session, msg, xml, pause, resume, level, restore or alert)"
    "msg|msg: missing level"
    "msg loud A Content x|msg: bad level 'loud' (expected 0-3, warn, info, debug, default or a 32-bit integer)"
    "msg 2147483648 A Content x|msg: bad level '2147483648' (expected 0-3, warn, info, debug, default or a 32-bit integer)"
    "msg info|msg: missing session ('-' for none)"
    "msg info * Content x|msg: '*' is not a session; use '-' for none"
    "msg info A|msg: missing logger name"
    "xml info A Content|xml: missing XML text"
    "pause|pause: missing session ('*' for all)"
    "resume -|resume: '-' is not a session; use '*' for all sessions"
    "restore A B|unexpected 'B' after the session"
    "level A|level: bad level 'A' (expected 0-3, warn, info, debug, default or a 32-bit integer)"
    "level 1|level: missing session ('*' for all)"
    "session|session: missing session identifier ('-' for none)"
    "session A B|unexpected 'B' after the session identifier"
    "session *|session: '*' is not a session; use '-' for none"
    "alert|alert: missing text"
    "msg info A Content bell"$'\a'"|control character 0x07 at column 24 (only tab is allowed)"
    "msg info A Content "$'\xc3'"(|invalid UTF-8 at column 20"
    "msg info A Content "$'\xed\xa0\x80'"|invalid UTF-8 at column 20"
)

case_malformed_scripts() {
    local entry line message
    for entry in "${MALFORMED[@]}"; do
        line="${entry%%|*}"
        message="${entry#*|}"
        rm -rf traces bad.trace
        printf '# line 1\nmsg info - Content line 2\n%s\nmsg info - Content line 4\n' "$line" \
            >bad.trace
        run record bad.trace
        expect_eq "exit code for [$line]" 2 "$RC"
        expect_eq "message for [$line]" "tracectl: bad.trace:3: $message" "$ERR"
        expect_eq "stdout for [$line]" "" "$OUT"
        [ ! -e traces ] || fail "[$line] left $(find traces)"
    done
    # Standard input from a file is checked whole too (a pipe is traced as it arrives).
    printf 'msg info - Content fine\npause\n' >stdin.trace
    run record <stdin.trace
    expect_eq "stdin exit code" 2 "$RC"
    expect_eq "stdin message" "tracectl: <stdin>:2: pause: missing session ('*' for all)" "$ERR"
    run record missing.trace
    expect_eq "missing script exit code" 66 "$RC"
    expect_contains "missing script" "tracectl: cannot read missing.trace: " "$ERR"
    [ ! -e traces ] || fail "a missing script left $(find traces)"
}

# Command-line mistakes: one line on standard error, a non-zero exit, nothing made.
case_command_line_errors() {
    local arguments
    for arguments in "record --handling two" "record --keep lots" "record --upload-dir up" \
        "record --brand $'\x01'" "frobnicate" "" "registry" "decipher only-one"; do
        eval "run $arguments </dev/null"
        [ "$RC" -ne 0 ] || fail "[$arguments] exit code 0"
        expect_eq "[$arguments] stderr lines" 1 "$(printf '%s\n' "$ERR" | wc -l)"
        expect_contains "[$arguments] stderr" "tracectl: " "$ERR"
    done
    [ ! -e traces ] && [ ! -e up ] || fail "an error left files: $(ls)"
    run record --help
    expect_eq "help exit code" 0 "$RC"
    expect_contains "help" "--upload-dir" "$OUT"
}

# An enciphered trace, deciphered, is byte for byte the clear trace of the same script.
case_encipher_then_decipher() {
    local script="$SOURCE_DIR/examples/diagnostic-session.trace"
    run record --trace-dir clear "${FIXED[@]}" "$script"
    expect_eq "clear exit code" 0 "$RC"
    run record --trace-dir secret --encipher "${FIXED[@]}" "$script"
    expect_eq "enciphered exit code" 0 "$RC"
    expect_well_formed secret/trace.xml
    local secret
    secret="$(cat secret/trace.xml)"
    expect_contains "enciphered trace" "VX3:" "$secret"
    expect_lacks "enciphered trace" "Vehicle identification" "$secret"
    expect_lacks "enciphered trace" "Coolant temperature" "$secret"
    run decipher secret/trace.xml clear-again.xml
    expect_eq "decipher exit code" 0 "$RC"
    cmp -s <(without_times clear/trace.xml) <(without_times clear-again.xml) \
        || fail "deciphered trace differs from the clear one"

    run encipher clear/trace.xml envelope.xml
    expect_eq "encipher exit code" 0 "$RC"
    run decipher envelope.xml back.xml
    cmp -s clear/trace.xml back.xml || fail "enciphered file does not decipher to itself"
    printf 'VX1:AAAA\n' >broken.xml
    run decipher broken.xml out.xml
    expect_eq "broken token exit code" 4 "$RC"
    expect_contains "broken token" "cannot decipher broken.xml" "$ERR"
    [ ! -e out.xml ] || fail "a failed decipher wrote out.xml"
}

# Handling 2: the upload callback copies the finished file under its upload name.
case_upload() {
    run_stdin $'msg info - Content uploaded\n' record --handling 2 --upload-dir up \
        --vin VXX1AB2CD3E456789 "${FIXED[@]}" -
    expect_eq "exit code" 0 "$RC"
    expect_eq "stdout" "$CASE_DIR/traces/trace.xml" "$OUT"
    local uploaded
    uploaded="$(ls up)"
    if [[ ! "$uploaded" =~ ^VXX1AB2CD3E456789_[0-9]{4}(_[0-9]{2}){5}\.xml$ ]]; then
        fail "upload name [$uploaded]"
    fi
    expect_eq "stderr" "tracectl: uploaded as $CASE_DIR/up/$uploaded" "$ERR"
    cmp -s traces/trace.xml "up/$uploaded" || fail "the upload differs from the finished file"

    run_stdin $'msg info - Content not uploaded\n' record --handling 1 --trace-dir local \
        "${FIXED[@]}"
    expect_eq "handling 1 exit code" 0 "$RC"
    expect_eq "handling 1 uploads" "$uploaded" "$(ls up)"
}

# The registry is saved when tracectl ends; listing it changes nothing.
case_registry() {
    run_stdin $'msg info - Content first\n' record --pattern first
    run_stdin $'msg info - Content second\n' record --pattern second
    run registry list
    expect_eq "exit code" 0 "$RC"
    expect_eq "entries" "$(printf 'LOCAL\t%s\nLOCAL\t%s' "$CASE_DIR/traces/first.xml" \
        "$CASE_DIR/traces/second.xml")" "$OUT"

    # Listing drops an entry whose file is gone, but must not rewrite the file.
    cp traces/registry.xml registry.before
    rm traces/second.xml
    run registry list traces/registry.xml
    expect_eq "after removal" "$(printf 'LOCAL\t%s' "$CASE_DIR/traces/first.xml")" "$OUT"
    cmp -s registry.before traces/registry.xml || fail "listing rewrote the registry file"

    # A registry of one: the older entry leaves it, its file stays (no marker word).
    run_stdin $'msg info - Content third\n' record --pattern third --keep 1 --registry reg/one.xml
    run_stdin $'msg info - Content fourth\n' record --pattern fourth --keep 1 --registry reg/one.xml
    run registry list reg/one.xml
    expect_eq "kept one" "$(printf 'LOCAL\t%s' "$CASE_DIR/traces/fourth.xml")" "$OUT"
    [ -f traces/third.xml ] || fail "eviction deleted third.xml"

    run registry list nowhere.xml
    expect_eq "missing registry exit code" 66 "$RC"
    expect_eq "missing registry" "tracectl: cannot read nowhere.xml: No such file or directory" \
        "$ERR"
    printf '<config/>' >other.xml
    run_stdin $'msg info - Content x\n' record --registry other.xml
    expect_eq "foreign registry exit code" 1 "$RC"
    expect_contains "foreign registry" "is not a trace file registry" "$ERR"
    expect_eq "foreign registry untouched" "<config/>" "$(cat other.xml)"
}

# A record that is not well-formed XML is carried as text: the trace is finished all the same
# and tracectl names the script line that sent it.
case_record_carried() {
    run_stdin $'msg info - Content kept record\nxml info - Content <broken\nxml info - Content <ok/>\n' \
        record --pattern trace --header-start '<S/>' --header-end '<E a=1/>'
    expect_eq "exit code" 0 "$RC"
    expect_eq "stdout" "$CASE_DIR/traces/trace.xml" "$OUT"
    expect_eq "stderr" "tracectl: warning: 2 record(s) are not well-formed XML and are carried as text in <Unparsed> elements of the trace file: --header-end, <stdin>:2" "$ERR"
    expect_well_formed traces/trace.xml
    expect_contains "carried" 'logger="Content"&gt;&lt;broken&lt;/Record&gt;</Unparsed>' "$(cat traces/trace.xml)"
    expect_contains "kept as XML" 'logger="Content"><ok/></Record>' "$(cat traces/trace.xml)"
    run registry list
    expect_eq "registry" "LOCAL	$CASE_DIR/traces/trace.xml" "$OUT"
}

# No finished file: said plainly, with the folder that keeps the records. A file-size limit
# that the log files stay under leaves no room for the finished file.
case_trace_not_produced() {
    local big
    big="$(head -c 3000 /dev/zero | tr '\0' x)"
    printf 'msg info - Content kept record %s\n' "$big" |
        (trap '' XFSZ; ulimit -f 4; exec "$TRACECTL" record --pattern trace \
            --header-start "<S a=\"$big\"/>" --header-end '<E/>') >out 2>err
    RC=$?
    OUT="$(cat out)"
    ERR="$(cat err)"
    expect_eq "exit code" 1 "$RC"
    expect_eq "stdout" "" "$OUT"
    local folder="$CASE_DIR/traces/trace.unresolved"
    expect_contains "stderr" "tracectl: no finished trace file was produced: the trace could not be assembled into one XML file" "$ERR"
    expect_contains "stderr" "; its records are kept in $folder" "$ERR"
    expect_eq "stderr lines" 1 "$(printf '%s\n' "$ERR" | wc -l)"
    [ ! -e traces/trace.xml ] || fail "a half trace file was left"
    expect_contains "kept content" "kept record $big" "$(cat "$folder/EngineLog_Content.xml" 2>/dev/null)"
    run registry list
    expect_eq "registry" "" "$OUT"

    run_stdin $'msg info - Content gone\n' record --handling 0 "${FIXED[@]}" --trace-dir none
    expect_eq "handling 0 exit code" 0 "$RC"
    expect_eq "handling 0 stdout" "" "$OUT"
    expect_contains "handling 0 stderr" "file handling 0 produces no finished trace file" "$ERR"
    expect_eq "handling 0 files" "registry.xml" "$(ls none | tr '\n' ' ' | sed 's/ $//')"
}

# A logger that the configuration lacks drops its messages: tracectl says so. --verbose shows
# the diagnostic stream; --config takes a configuration of the host's own, and one that log4cxx
# cannot apply is reported.
case_loggers_and_configuration() {
    run_stdin $'msg info - Engine lost\nmsg info - Content kept\n' record "${FIXED[@]}" \
        --verbose
    expect_eq "exit code" 0 "$RC"
    expect_contains "warning" "tracectl: warning: the configuration has no logger 'Engine' that takes messages: its messages were dropped" "$ERR"
    expect_contains "verbose" "src/C_TraceManager: [C_TraceManager::DeactivateTrace] try to call ProcessTraceFile for logger[" "$ERR"
    expect_lacks "trace" "lost" "$(cat traces/trace.xml)"

    mkdir logs
    sed "s#value=\"logs/#value=\"$CASE_DIR/logs/#" "$SOURCE_DIR/config/log4cxx.xml" >host.xml
    run_stdin $'msg info - Content from the host configuration\n' record --config host.xml \
        --trace-dir host "${FIXED[@]}"
    expect_eq "own configuration exit code" 0 "$RC"
    expect_contains "own configuration" "from the host configuration" "$(cat host/trace.xml)"
    expect_eq "own log directory" "" "$(ls logs)"
    run record --config nowhere.xml
    expect_eq "missing configuration exit code" 66 "$RC"

    # A configuration log4cxx cannot apply still activates the trace; tracectl says why nothing
    # came of it, in log4cxx's words.
    printf '<log4j:configuration' >broken.xml
    run_stdin $'msg info - Content lost\n' record --config broken.xml --trace-dir broken \
        "${FIXED[@]}"
    expect_contains "malformed configuration" "tracectl: warning: configuration file not applied by log4cxx: Error parsing file [$CASE_DIR/broken.xml]" "$ERR"
}

# A run killed with SIGKILL strands its records in <trace-dir>/.logs; the next run finishes them
# as a recovered trace of their own before its own trace. SIGTERM and SIGINT finish the trace
# with what was recorded; a file-size limit is a failure, not a death; a double quote is a
# character of a directory name.
many_lines() { # count
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "msg info S1 Content line %d\n", i }'
}

wait_for_records() { # file
    local tries=0
    while [ ! -s "$1" ] && [ "$tries" -lt 2000 ]; do
        sleep 0.01
        tries=$((tries + 1))
    done
    [ -s "$1" ]
}

case_killed_and_interrupted_runs() {
    many_lines 1000000 >many.trace
    "$TRACECTL" record "${FIXED[@]}" many.trace >/dev/null 2>&1 &
    local pid=$!
    wait_for_records traces/.logs/EngineLog_Content.xml || fail "the killed run never traced"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    [ ! -e traces/trace.xml ] || fail "the killed run finished a trace"
    # Its private copy of the built-in configuration is all it leaves in the temporary folder.
    rm -rf "${TMPDIR:?}"/tracectl-*

    run_stdin $'msg info - Content after the kill\n' record "${FIXED[@]}"
    expect_eq "exit code after the kill" 0 "$RC"
    expect_eq "stdout after the kill" "$CASE_DIR/traces/trace.xml" "$OUT"
    local recovered
    recovered="$(ls "$CASE_DIR"/traces/Recovered_*.xml 2>/dev/null)"
    expect_contains "stderr after the kill" "tracectl: warning: an earlier run left records in the log directory; they were finished as $recovered" "$ERR"
    [ -f "$recovered" ] || { fail "no recovered trace"; return; }
    expect_well_formed "$recovered"
    expect_contains "recovered trace" "line 0</Message>" "$(head -c 100000 "$recovered")"
    expect_lacks "recovered trace" "after the kill" "$(cat "$recovered")"
    expect_lacks "next trace" "line 0<" "$(cat traces/trace.xml)"
    run registry list "$CASE_DIR/traces/registry.xml"
    expect_eq "registry after the kill" "$(printf 'LOCAL\t%s\nLOCAL\t%s' "$recovered" "$CASE_DIR/traces/trace.xml")" "$OUT"
    [ ! -e traces/.logs ] || fail "the log directory stayed: $(ls -A traces/.logs)"

    local signal code
    for signal in TERM INT; do
        rm -rf stopped
        "$TRACECTL" record "${FIXED[@]}" --trace-dir stopped many.trace >out 2>err &
        pid=$!
        wait_for_records stopped/.logs/EngineLog_Content.xml || fail "SIG$signal: never traced"
        kill -"$signal" "$pid"
        wait "$pid"
        code=$?
        expect_eq "SIG$signal exit code" "$((128 + $(kill -l "$signal")))" "$code"
        expect_eq "SIG$signal stdout" "$CASE_DIR/stopped/trace.xml" "$(cat out)"
        expect_contains "SIG$signal stderr" "tracectl: warning: interrupted by SIG$signal after " "$(cat err)"
        expect_contains "SIG$signal stderr" " of 1000000 script lines: the trace was finished with what was recorded" "$(cat err)"
        expect_well_formed stopped/trace.xml
        expect_contains "SIG$signal trace" "line 0</Message>" "$(head -c 100000 stopped/trace.xml)"
        [ ! -e stopped/.logs ] || fail "SIG$signal: the log directory stayed"
    done

    # Each log file fits under the limit, the finished file that joins them does not.
    local big
    big="$(head -c 100000 /dev/zero | tr '\0' h)"
    printf 'msg info - Content %s\n' "$big" >big.trace
    (
        ulimit -f 150
        "$TRACECTL" record --pattern trace --header-start "<S>$big</S>" --header-end '<E/>' \
            --trace-dir limited big.trace >out 2>err
    )
    expect_eq "file-size limit exit code" 1 "$?"
    expect_contains "file-size limit" "its records are kept in $CASE_DIR/limited/trace.unresolved" "$(cat err)"
    [ ! -e limited/trace.xml ] || fail "a trace file cut short by the limit"

    mkdir logs
    sed "s#value=\"logs/#value=\"$CASE_DIR/logs/#" "$SOURCE_DIR/config/log4cxx.xml" >host.xml
    run_stdin $'msg info - Content quoted\n' record "${FIXED[@]}" --config host.xml --trace-dir 'a"b'
    expect_eq "quoted directory exit code" 0 "$RC"
    expect_eq "quoted directory" "$CASE_DIR/a\"b/trace.xml" "$OUT"
    [ ! -e ab ] || fail "the quote was dropped from the directory name"

    # In the C locale log4cxx would open "caf??" for a directory named in UTF-8.
    LC_ALL=C run_stdin $'msg info - Content accented\n' record "${FIXED[@]}" --trace-dir 'café'
    expect_eq "UTF-8 directory exit code" 0 "$RC"
    expect_eq "UTF-8 directory" "$CASE_DIR/café/trace.xml" "$OUT"
    expect_contains "UTF-8 directory trace" "accented" "$(cat café/trace.xml 2>/dev/null)"
    [ -z "$(ls | grep -F '?' || true)" ] || fail "log4cxx wrote beside the named directory: $(ls)"
}

for test_case in case_example_session case_every_kind_of_line case_malformed_scripts \
    case_command_line_errors case_encipher_then_decipher case_upload case_registry \
    case_record_carried case_trace_not_produced case_loggers_and_configuration \
    case_killed_and_interrupted_runs; do
    run_case "$test_case"
done

finish
