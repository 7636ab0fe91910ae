#!/usr/bin/env bash
# Every subcommand that reads a trace reads it the same way, through the real binary: one key
# rule, the key checked against the tokens, '-' everywhere, one record model whatever the layout
# or the prolog, one token rule, outputs that are devices or FIFOs written into, a closed pipe
# ending quietly, one record schema, one message and code for a missing input, one place for the
# catalogue.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
unset TRACECTL_KEY_FILE TRACECTL_CATALOG
command -v jq >/dev/null || { echo "SKIP: jq is needed to read the JSON lines"; exit 77; }

FIXED=(--pattern trace --header-start '<S/>' --header-end '<E/>')
SCRIPT=$'session S1\nmsg info S1 Content first words\nmsg warn S1 Content second words\nalert hot engine\n'

record_into() { # dir [options...]
    local dir="$1"
    shift
    printf '%s' "$SCRIPT" | "$TRACECTL" record --trace-dir "$dir" "${FIXED[@]}" "$@" >/dev/null \
        || fail "recording into $dir failed"
}
other_key() { # file [mode]
    printf '%s\n' 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff >"$1"
    chmod "${2:-600}" "$1"
}
build_fingerprint() {
    "$TRACECTL" --version | sed -n 's/^cipher key fingerprint: \([0-9a-f]\{8\}\) (built in)$/\1/p'
}
# The subcommands that decipher, each with the key options OPTIONS and the sealed trace
# secret/trace.xml.
deciphering_commands() { # options
    printf '%s\n' "decipher $1 secret/trace.xml out.xml" \
        "view --decipher $1 secret/trace.xml -o page.html" \
        "export $1 secret/trace.xml" \
        "diff $1 secret/trace.xml secret/trace.xml" \
        "catalog add --db c.db $1 secret/trace.xml"
}

# A key file open to other users is refused by every subcommand, with the same message.
case_one_key_file_rule() {
    record_into secret --encipher
    other_key open.key 644
    local arguments
    while read -r arguments; do
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] exit code" 2 "$RC"
        expect_contains "[$arguments] message" "the key file open.key is open to other users" "$ERR"
    done < <(deciphering_commands "--key-file open.key")
    [ ! -e c.db ] || fail "catalog add made a catalogue with a refused key"
}

# TRACECTL_KEY_FILE is the key wherever a key is used; record --encipher, whose engine has its
# built-in key only, refuses another one rather than ignore it.
case_key_file_variable_everywhere() {
    record_into secret --encipher
    other_key other.key
    local arguments
    while read -r arguments; do
        # shellcheck disable=SC2086
        TRACECTL_KEY_FILE=other.key run $arguments
        expect_eq "[$arguments] exit code" 3 "$RC"
        expect_contains "[$arguments] the key named" "the key of other.key" "$ERR"
    done < <(deciphering_commands "")
    printf '%s' "$SCRIPT" | TRACECTL_KEY_FILE=other.key "$TRACECTL" record --trace-dir enc --encipher \
        "${FIXED[@]}" >out.txt 2>err.txt
    expect_eq "record --encipher exit code" 2 "$?"
    expect_contains "record --encipher message" "TRACECTL_KEY_FILE names the key of other.key" "$(cat err.txt)"
    [ ! -e enc/trace.xml ] || fail "record --encipher enciphered with a key the reader does not expect"
}

# Another key than the trace's: checked before anything is compared, stored or exported, the
# message naming both fingerprints; the catalogue takes the trace once the right key is given.
case_another_key_is_checked_first() {
    record_into a --encipher
    SCRIPT=$'session S1\nmsg info S1 Content other words\n' record_into b --encipher
    other_key other.key
    local build other
    build="$(build_fingerprint)"
    other="$(TRACECTL_KEY_FILE=other.key "$TRACECTL" decipher a/trace.xml out.xml 2>&1 | sed -n 's/.*the key of other.key is \([0-9a-f]\{8\}\).*/\1/p')"
    [ -n "$build" ] && [ -n "$other" ] || fail "no fingerprints: [$build] [$other]"
    run diff --key-file other.key a/trace.xml b/trace.xml
    expect_eq "diff exit code" 3 "$RC"
    expect_eq "diff compared nothing" "" "$OUT"
    expect_contains "diff names the trace's key" "enciphered with key $build" "$ERR"
    expect_contains "diff names the given key" "the key of other.key is $other" "$ERR"
    run export --key-file other.key a/trace.xml
    expect_eq "export exit code" 3 "$RC"
    expect_lacks "export wrote no token" "VX2:" "$OUT"
    run catalog add --db c.db --key-file other.key a/trace.xml
    expect_eq "catalog add exit code" 3 "$RC"
    run catalog search --db c.db words
    expect_eq "nothing stored with the wrong key" 1 "$RC"
    run catalog add --db c.db a/trace.xml
    expect_eq "catalog add with the right key" 0 "$RC"
    expect_contains "added, not known" "added " "$OUT"
    run catalog search --db c.db -o jsonl second
    expect_eq "the words are found" 0 "$RC"
    expect_contains "in clear" '"text":"second words"' "$OUT"
}

# '-' is standard input for every file argument.
case_standard_input_everywhere() {
    record_into clear
    record_into secret --encipher
    run_stdin "$(cat clear/trace.xml)" export -
    expect_eq "export - exit code" 0 "$RC"
    expect_eq "export - records" 5 "$(printf '%s\n' "$OUT" | wc -l)"
    "$TRACECTL" diff - clear/trace.xml <clear/trace.xml >out.txt 2>err.txt
    expect_eq "diff - B" 0 "$?"
    "$TRACECTL" diff clear/trace.xml - <secret/trace.xml >out.txt 2>err.txt
    expect_eq "diff A - with tokens" 0 "$?"
    "$TRACECTL" catalog add --db c.db - <clear/trace.xml >out.txt 2>err.txt
    expect_eq "catalog add -" 0 "$?"
    expect_contains "catalog add - added" "added" "$(cat out.txt)"
    "$TRACECTL" decipher - - <secret/trace.xml >out.xml 2>err.txt
    expect_eq "decipher - -" 0 "$?"
    expect_contains "decipher - - in clear" "second words" "$(cat out.xml)"
}

# log4cxx's XMLLayout: every reader sees level, time and logger of each log4j:event.
case_xml_layout_is_one_record_model() {
    mkdir logs
    cat >xmllayout.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="HeaderFile" class="org.apache.log4j.FileAppender">
    <param name="File" value="$CASE_DIR/logs/EngineLog_Header.xml"/>
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%m%n"/></layout>
  </appender>
  <appender name="ContentFile" class="org.apache.log4j.FileAppender">
    <param name="File" value="$CASE_DIR/logs/EngineLog_Content.xml"/>
    <layout class="org.apache.log4j.xml.XMLLayout"/>
  </appender>
  <appender name="WrapperFile" class="org.apache.log4j.FileAppender">
    <param name="File" value="$CASE_DIR/logs/EngineLog_Wrapper.xml"/>
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%m%n"/></layout>
  </appender>
  <logger name="Header" additivity="false"><level value="INFO"/><appender-ref ref="HeaderFile"/></logger>
  <logger name="Content" additivity="false"><level value="DEBUG"/><appender-ref ref="ContentFile"/></logger>
  <logger name="Content.Alert"><level value="WARN"/></logger>
  <logger name="TraceWrapper" additivity="false"><level value="INFO"/><appender-ref ref="WrapperFile"/></logger>
  <root><level value="OFF"/></root>
</log4j:configuration>
XML
    record_into clear --config xmllayout.xml
    expect_contains "written by XMLLayout" "<log4j:event" "$(cat clear/trace.xml)"
    run export clear/trace.xml
    expect_eq "export exit code" 0 "$RC"
    expect_eq "content records with their fields" \
        'false|INFO|Content|S1|first words false|WARN|Content|S1|second words ' \
        "$(printf '%s\n' "$OUT" | jq -r 'select(.element == "Message") | "\(.header)|\(.level)|\(.logger)|\(.session)|\(.text)"' | tr '\n' ' ')"
    expect_contains "a time" '"time":"20' "$(printf '%s\n' "$OUT" | grep 'first words')"
    run catalog add --db c.db clear/trace.xml
    run catalog search --db c.db --level WARN -o jsonl
    expect_eq "catalog search --level WARN exit code" 0 "$RC"
    expect_contains "the warning found" "second words" "$OUT"
}

# Without its prolog a trace is the same records: export counts them alike, diff finds none
# changed.
case_no_prolog_same_records() {
    record_into clear
    sed -n '/<RTExecLog/,$p' clear/trace.xml >bare.xml
    expect_lacks "the prolog is gone" "<?xml" "$(cat bare.xml)"
    run export clear/trace.xml
    local with="$OUT"
    run export bare.xml
    expect_eq "export exit code" 0 "$RC"
    expect_eq "the same records" "$(jq -c 'del(.trace)' <<<"$with")" "$(jq -c 'del(.trace)' <<<"$OUT")"
    run diff clear/trace.xml bare.xml
    expect_eq "diff exit code" 0 "$RC"
    expect_eq "diff found nothing changed" "" "$OUT"
}

# A token of a version no reader knows is a token: deciphering it fails with a message, in every
# subcommand that deciphers.
case_unknown_token_version_fails() {
    record_into secret --encipher
    local line
    line="$(grep -n '>VX[23]:' secret/trace.xml | head -1 | cut -d: -f1)"
    sed -E "${line}s/>VX[23]:/>VX9:/" secret/trace.xml >vx3.xml
    local arguments
    for arguments in "decipher vx3.xml out.xml" "view --decipher vx3.xml -o page.html" "export vx3.xml" \
        "diff vx3.xml secret/trace.xml" "catalog add --db c.db vx3.xml"; do
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] exit code" 4 "$RC"
        expect_contains "[$arguments] message" "a token of version 9, which this tracectl cannot decipher" "$ERR"
    done
    [ ! -e out.xml ] || fail "decipher wrote a clear file with a token left in it"
}

# An output that exists and is not a regular file is written into, never replaced; a regular
# file is still replaced whole.
case_outputs_that_are_not_files() {
    record_into clear
    record_into secret --encipher
    mkfifo page.fifo clear.fifo
    timeout 20 cat page.fifo >page.got &
    local reader=$!
    run view clear/trace.xml -o page.fifo
    wait "$reader"
    expect_eq "view into a FIFO" 0 "$RC"
    [ -p page.fifo ] || fail "the FIFO was replaced by view"
    expect_contains "the page came through the FIFO" "<!DOCTYPE html" "$(cat page.got)"
    timeout 20 cat clear.fifo >clear.got &
    reader=$!
    run decipher secret/trace.xml clear.fifo
    wait "$reader"
    expect_eq "decipher into a FIFO" 0 "$RC"
    [ -p clear.fifo ] || fail "the FIFO was replaced by decipher"
    expect_contains "the clear trace came through the FIFO" "second words" "$(cat clear.got)"
    # A device: a private node of /dev/null's device where the test may make one, never
    # /dev/null itself, which a tracectl that replaces its outputs would replace for everyone.
    if mknod null.dev c 1 3 2>/dev/null; then
        run view clear/trace.xml -o null.dev
        expect_eq "view into a device" 0 "$RC"
        run decipher secret/trace.xml null.dev
        expect_eq "decipher into a device" 0 "$RC"
        [ -c null.dev ] || fail "the device was replaced by a regular file"
    fi
    printf 'old page\n' >page.html
    ln page.html twin.html
    run view clear/trace.xml -o page.html
    expect_eq "view over a file" 0 "$RC"
    expect_contains "the new page" "<!DOCTYPE html" "$(cat page.html)"
    expect_eq "the old file replaced, not written into" "old page" "$(cat twin.html)"
}

# A reader that closes the pipe ends the output quietly.
case_closed_pipe_is_quiet() {
    awk 'BEGIN { print "<?xml version=\"1.0\"?>\n<RTExecLog>"
        for (i = 0; i < 20000; i++)
            printf "<Record time=\"2026-01-01 10:00:00.000\" level=\"INFO\" logger=\"Content\"><Message session=\"S1\">step %d words</Message></Record>\n", i
        print "</RTExecLog>" }' >big.xml
    head -5 big.xml >small.xml
    printf '</RTExecLog>\n' >>small.xml
    local arguments status expected
    "$TRACECTL" catalog add --db c.db big.xml >/dev/null 2>&1 || fail "catalog add of the big trace failed"
    for arguments in "export big.xml" "export -o csv big.xml" "catalog search --db c.db words" \
        "catalog search --db c.db -o jsonl words" "view big.xml --output-file -" "diff small.xml big.xml"; do
        # shellcheck disable=SC2086
        "$TRACECTL" $arguments 2>err.txt </dev/null | head -1 >/dev/null
        status="${PIPESTATUS[0]}"
        # diff still tells that the traces differ.
        expected=0
        [ "${arguments%% *}" = diff ] && expected=1
        expect_eq "[$arguments] exit code" "$expected" "$status"
        expect_eq "[$arguments] said nothing" "" "$(cat err.txt)"
    done
}

# follow and export write one record in one schema: the same members, the same values.
case_one_record_schema() {
    mkdir -p traces/.logs
    printf '<TraceStart tool="test"/>\n' >traces/.logs/EngineLog_Header.xml
    local record='<Record time="2026-01-01 10:00:00.000" level="WARN" logger="Content"><Message session="S1" code="7">hot &amp; loud</Message></Record>'
    printf '%s\n' "$record" >traces/.logs/EngineLog_Content.xml
    "$TRACECTL" follow --trace-dir traces --since-start -o jsonl >follow.jsonl 2>follow.err &
    local follower=$!
    for _ in $(seq 1 100); do
        grep -q '"type":"record"' follow.jsonl 2>/dev/null && break
        sleep 0.05
    done
    kill "$follower" 2>/dev/null
    wait "$follower" 2>/dev/null
    run export traces/.logs/EngineLog_Content.xml
    expect_eq "export exit code" 0 "$RC"
    local followed exported
    followed="$(jq -cS 'select(.type == "record") | del(.type)' follow.jsonl)"
    exported="$(jq -cS 'del(.trace, .record)' <<<"$OUT")"
    [ -n "$followed" ] || fail "follow printed no record: $(cat follow.jsonl follow.err)"
    expect_eq "one schema, one record" "$exported" "$followed"
    expect_eq "the text with its attributes" '"hot & loud"|"7"' "$(jq -r '"\"\(.text)\"|\"\(.attributes.code)\""' <<<"$exported")"
}

# The catalogue is in one place for add, search, list and remove, wherever they run.
case_catalogue_in_one_place() {
    mkdir -p desk/traces elsewhere
    record_into desk/traces
    (cd desk && "$TRACECTL" catalog add traces/ >../add.out 2>../add.err)
    expect_eq "add exit code" 0 "$?"
    local where
    for where in desk desk/traces elsewhere; do
        (cd "$where" && "$TRACECTL" catalog search -o jsonl second >"$CASE_DIR/search.out" 2>"$CASE_DIR/search.err")
        expect_eq "search in $where" 0 "$?"
        expect_contains "found from $where" "second words" "$(cat search.out)"
    done
    (cd elsewhere && "$TRACECTL" catalog list -o csv >"$CASE_DIR/list.out")
    expect_contains "list from elsewhere" "trace.xml" "$(cat list.out)"
    (cd desk/traces && "$TRACECTL" catalog remove trace.xml >"$CASE_DIR/remove.out" 2>"$CASE_DIR/remove.err")
    expect_eq "remove from the traces' directory" 0 "$?"
    (cd elsewhere && "$TRACECTL" catalog search second >/dev/null 2>&1)
    expect_eq "removed for every directory" 1 "$?"
}

for test_case in case_one_key_file_rule case_key_file_variable_everywhere \
    case_another_key_is_checked_first case_standard_input_everywhere \
    case_xml_layout_is_one_record_model case_no_prolog_same_records \
    case_unknown_token_version_fails case_outputs_that_are_not_files case_closed_pipe_is_quiet \
    case_one_record_schema case_catalogue_in_one_place; do
    run_case "$test_case"
done

finish "readers agree"
