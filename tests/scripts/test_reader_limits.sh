#!/usr/bin/env bash
# Every reader on what record publishes at its extremes, under an address-space limit
# (ulimit -v): a message nested 60,000 deep and a record of 100 MB, clear and enciphered. Each
# reader completes or fails with a line and its exit code, never by a signal (a stack overflow,
# an abort on a double free), and export streams: its peak memory stays a small multiple of
# the record.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
unset TRACECTL_KEY_FILE TRACECTL_CATALOG

# Sanitizer builds reserve far more address space than any limit here leaves them.
if grep -q '^TRACEMANAGER_SANITIZE:BOOL=ON' "$BINARY_DIR/CMakeCache.txt" 2>/dev/null; then
    echo "a sanitizer build cannot run under an address-space limit; skipped"
    exit 77
fi
LIMIT_KB=500000

# Runs tracectl under the limit; RC, ERR as run does, PEAK_KB its peak resident size.
run_limited() {
    (
        ulimit -v "$LIMIT_KB"
        exec timeout 120 "$TRACECTL" "$@"
    ) >"$CASE_DIR/out" 2>"$CASE_DIR/err" &
    local pid=$!
    PEAK_KB=0
    local hwm
    while kill -0 "$pid" 2>/dev/null; do
        hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
        [ -n "$hwm" ] && [ "$hwm" -gt "$PEAK_KB" ] && PEAK_KB=$hwm
        sleep 0.02
    done
    wait "$pid"
    RC=$?
    ERR="$(cat "$CASE_DIR/err")"
}

# The readers of one trace, each as the arguments of tracectl; TRACE stands for the trace.
READERS=(
    "view TRACE -o page.html"
    "view --decipher TRACE -o page.html"
    "export TRACE --output lines.jsonl"
    "export -o csv TRACE --output lines.csv"
    "diff TRACE TRACE"
    "catalog add --db c.db TRACE"
    "show TRACE"
    "decipher TRACE clear.xml"
)

# Each reader on TRACE: exit 0 when EXPECT is "reads", a failure with a line of its own (exit 1
# to 127) when it is "fails", either when it is "either"; in no case a signal, an abort's words
# or libxml2's own message on a buffer it could not grow.
check_readers() { # trace expect
    local arguments
    for arguments in "${READERS[@]}"; do
        rm -f c.db
        # shellcheck disable=SC2086
        run_limited ${arguments//TRACE/$1}
        expect_lacks "[$arguments] on $1" "double free" "$ERR"
        expect_lacks "[$arguments] on $1" "Aborted" "$ERR"
        expect_lacks "[$arguments] on $1: libxml2's own words" "internal buffer error" "$ERR"
        if [ "$2" = either ] && [ "$RC" -eq 0 ]; then
            continue
        elif [ "$2" = reads ]; then
            expect_eq "[$arguments] on $1: exit code ($ERR)" 0 "$RC"
        elif [ "$RC" -lt 1 ] || [ "$RC" -gt 127 ]; then
            fail "[$arguments] on $1: exit code $RC, not a failure with a message ($ERR)"
        else
            expect_contains "[$arguments] on $1: message" "tracectl: " "$ERR"
        fi
    done
}

# follow on a log directory whose log holds the records of TRACE: it prints the record after
# the extreme one and is still running when stopped.
check_follow() { # trace
    rm -rf logs
    mkdir logs
    grep '^<Record' "$1" >logs/EngineLog_Content.xml
    : >logs/EngineLog_Header.xml
    (
        ulimit -v "$LIMIT_KB"
        exec timeout 5 "$TRACECTL" follow --log-dir logs --since-start
    ) >follow.out 2>follow.err
    expect_eq "follow on $1: stopped by the timeout, not ended" 124 "$?"
    expect_contains "follow on $1: the record after" "Content after" "$(cat follow.out)"
}

case_deep_message() {
    awk 'BEGIN { printf "session S1\nxml info S1 Content "
        for (i = 0; i < 60000; i++) printf "<a>"
        printf "deep"
        for (i = 0; i < 60000; i++) printf "</a>"
        printf "\nmsg info S1 Content after\n" }' >deep.trace
    "$TRACECTL" record --trace-dir clear --pattern trace deep.trace >/dev/null \
        || fail "record of the deep message failed"
    "$TRACECTL" record --encipher --trace-dir sealed --pattern trace deep.trace >/dev/null \
        || fail "record of the deep message, enciphered, failed"
    check_readers clear/trace.xml reads
    check_readers sealed/trace.xml reads
    check_follow clear/trace.xml
}

case_record_of_100_mb() {
    { printf 'session S1\nmsg info S1 Content '
      head -c 100000000 /dev/zero | tr '\0' w
      printf '\nmsg info S1 Content after\n'; } >big.trace
    "$TRACECTL" record --trace-dir clear --pattern trace big.trace >/dev/null \
        || fail "record of the large record failed"
    check_readers clear/trace.xml reads
    # export streams: a small multiple of the record at most.
    run_limited export clear/trace.xml --output lines.jsonl
    expect_eq "export exit code" 0 "$RC"
    [ "$PEAK_KB" -lt 300000 ] || fail "export grew to $((PEAK_KB / 1024)) MB for a record of 100 MB"
    expect_contains "export: the record after" '"text":"after"' "$(tail -n 1 lines.jsonl)"
    check_follow clear/trace.xml
    # Enciphered, the record is longer than a token can be: every reader says so and stops.
    "$TRACECTL" record --encipher --trace-dir sealed --pattern trace big.trace >/dev/null \
        || fail "record of the large record, enciphered, failed"
    READERS=("${READERS[@]/#view TRACE -o page.html/view --decipher TRACE -o page.html}")
    check_readers sealed/trace.xml fails
}

# A record whose one attribute, or one CDATA section, is 100 MB: libxml2 holds such a construct
# whole, so a reader may run out of memory under the limit, but then says so; it never takes
# time that grows with the square of the construct (a timeout here) nor passes a page or a
# clear trace cut short for a whole one.
case_one_construct_of_100_mb() {
    { printf 'session S1\nxml info S1 Content <m a="'
      head -c 100000000 /dev/zero | tr '\0' v
      printf '"/>\nxml info S1 Content <m><![CDATA['
      head -c 100000000 /dev/zero | tr '\0' c
      printf ']]></m>\nmsg info S1 Content after\n'; } >constructs.trace
    "$TRACECTL" record --trace-dir clear --pattern trace constructs.trace >/dev/null \
        || fail "record of the large constructs failed"
    check_readers clear/trace.xml either
    # With room enough, each reads to the record after them.
    LIMIT_KB=1500000
    run_limited export clear/trace.xml --output lines.jsonl
    expect_eq "export with room: exit code ($ERR)" 0 "$RC"
    expect_contains "export with room: the record after" '"text":"after"' "$(tail -n 1 lines.jsonl)"
    LIMIT_KB=500000
}

run_case case_deep_message
run_case case_record_of_100_mb
run_case case_one_construct_of_100_mb
finish "reader limits"
