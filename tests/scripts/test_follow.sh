#!/usr/bin/env bash
# tracectl follow against a real host: `tracectl record` reads its script from a pipe that this
# test feeds line by line, while `follow` runs. Every record must appear once, in order, within
# a second of its line, across two traces, a host killed with SIGKILL and the next run's recovery
# of its records; each trace's end names the finished file it became. Then log files written
# by hand: a record half written is shown only once its line feed came, a record over several
# lines once it ended, a broken one as unparsed, control characters never reach the terminal,
# and the filters, "from now" and --since-start. An enciphered trace followed in clear, with a key
# of another key, and a damaged token.
#
#   test_follow.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
BINARY_DIR="$2"
TRACECTL="$BINARY_DIR/tools/tracectl"

source "$(dirname "${BASH_SOURCE[0]}")/lib/background.sh"
[ -x "$TRACECTL" ] || { echo "SKIP: tracectl is not built"; exit 77; }
command -v jq >/dev/null || fail "jq is needed to read the JSON lines"

TD="$WORK/traces"
mkdir -p "$TD"
"$TRACECTL" follow --trace-dir "$TD" -o jsonl >"$WORK/follow.jsonl" 2>"$WORK/follow.err" &
FOLLOW=$!
PIDS+=("$FOLLOW")
within "$WORK/follow.err" "following" 5 || fail "follow did not start: $(cat "$WORK/follow.err")"

HOST=""
start_host() { # name
    mkfifo "$WORK/$1.fifo"
    "$TRACECTL" record --trace-dir "$TD" - <"$WORK/$1.fifo" >"$WORK/$1.out" 2>"$WORK/$1.err" &
    HOST=$!
    PIDS+=("$HOST")
    exec 3>"$WORK/$1.fifo"
    echo "session S1" >&3
}
feed() { # text...
    for text in "$@"; do
        echo "msg info S1 Content $text" >&3
        within "$WORK/follow.jsonl" "\"text\":\"$text\"" \
            || fail "the record '$text' did not appear within 3 seconds"
        sleep 0.1
    done
}
finish_host() { # name
    exec 3>&-
    wait "$HOST" || fail "the host $1 failed: $(cat "$WORK/$1.err")"
    local finished
    finished="$(cat "$WORK/$1.out")"
    within "$WORK/follow.jsonl" "\"file\":\"$finished\"" 3 \
        || fail "follow did not say that the trace finished as $finished"
}

start_host h1
feed t1-r1 t1-r2 t1-r3 t1-r4 t1-r5
finish_host h1
start_host h2
feed t2-r1 t2-r2 t2-r3
finish_host h2

# A host killed outright: its records stay in the log directory, and the next run finishes
# them as a recovered trace before its own. follow has shown them already.
start_host h3
feed t3-r1 t3-r2 t3-r3
{ kill -9 "$HOST" && wait "$HOST"; } 2>/dev/null || true
exec 3>&-
start_host h4
feed t4-r1 t4-r2
finish_host h4
recovered="$(sed -n 's/.*they were finished as \(.*\)$/\1/p' "$WORK/h4.err")"
[ -n "$recovered" ] || fail "the fourth run did not recover the killed run's records: $(cat "$WORK/h4.err")"

# The records and the ends of trace in the order follow printed them: each once.
got="$(jq -r 'if .type == "record" then .text elif .type == "finished" then "F:" + (.file // "none") else empty end' \
    "$WORK/follow.jsonl" | tr '\n' ' ')"
expected="t1-r1 t1-r2 t1-r3 t1-r4 t1-r5 F:$(cat "$WORK/h1.out") t2-r1 t2-r2 t2-r3 F:$(cat "$WORK/h2.out") "
expected+="t3-r1 t3-r2 t3-r3 F:$recovered t4-r1 t4-r2 F:$(cat "$WORK/h4.out") "
[ "$got" = "$expected" ] || fail "follow printed [$got], expected [$expected]"
# Each trace's header records, its start and its end, once each.
[ "$(jq -r 'select(.type == "header") | .xml' "$WORK/follow.jsonl" | grep -c '^<TraceStart ')" = 4 ] \
    || fail "not four TraceStart records: $(cat "$WORK/follow.jsonl")"
[ "$(jq -r 'select(.type == "header") | .xml' "$WORK/follow.jsonl" | grep -c '^<TraceEnd ')" = 3 ] \
    || fail "not three TraceEnd records (the killed run wrote none)"
kill "$FOLLOW"
wait "$FOLLOW" || fail "follow did not end cleanly on SIGTERM"

# follow only reads: a trace directory that does not exist is not made.
"$TRACECTL" follow --trace-dir "$WORK/none" >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.5
[ ! -e "$WORK/none" ] || fail "follow made the trace directory"

# Log files written by hand, records as tracectl's built-in configuration writes them.
L="$WORK/logs"
mkdir "$L"
record() { # time level session text
    printf '<Record time="2024-05-01 10:00:%s.000" level="%s" logger="Content"><Message session="%s">%s</Message></Record>\n' "$@"
}
printf '<TraceStart tool="test"/>\n' >"$L/EngineLog_Header.xml"
record 00 INFO S1 old >"$L/EngineLog_Content.xml"
"$TRACECTL" follow --log-dir "$L" >"$WORK/now.txt" 2>/dev/null &
PIDS+=($!)
"$TRACECTL" follow --log-dir "$L" --since-start >"$WORK/start.txt" 2>/dev/null &
PIDS+=($!)
"$TRACECTL" follow --log-dir "$L" --since-start --level warn --session S1 -o jsonl \
    >"$WORK/warn.jsonl" 2>/dev/null &
PIDS+=($!)
"$TRACECTL" follow --log-dir "$L" --since-start --logger Content.Engine >"$WORK/engine.txt" 2>/dev/null &
PIDS+=($!)
within "$WORK/start.txt" "old" 5 || fail "--since-start did not show the record written before"
sleep 0.3

printf '<Record time="2024-05-01 10:00:01.000" level="WARN" logger="Content"><Message session="S1">half' \
    >>"$L/EngineLog_Content.xml"
sleep 0.6
! grep -q half "$WORK/now.txt" || fail "a half written record was shown"
printf ' done</Message></Record>\n' >>"$L/EngineLog_Content.xml"
within "$WORK/now.txt" "half done" || fail "the completed record did not appear"
printf '<Record time="2024-05-01 10:00:02.000" level="DEBUG" logger="Content.Engine"><Value>line one\n' \
    >>"$L/EngineLog_Content.xml"
sleep 0.4
printf 'line two</Value></Record>\n' >>"$L/EngineLog_Content.xml"
printf '<Record time="2024-05-01 10:00:03.000" level="ERROR" logger="Content"><Fault>broken</Record>\n' \
    >>"$L/EngineLog_Content.xml"
record 04 INFO S2 $'red \x1b[31m alert \x07' >>"$L/EngineLog_Content.xml"
record 05 WARN S1 last >>"$L/EngineLog_Content.xml"
within "$WORK/now.txt" "last" || fail "the records after a broken one did not appear"
rm "$L/EngineLog_Header.xml" "$L/EngineLog_Content.xml"
within "$WORK/now.txt" "-- the trace ended" || fail "the end of the trace was not told"
within "$WORK/warn.jsonl" '"finished"' || fail "the end of the trace was not told in JSON"

expected_now="$(cat <<'EOF2'
2024-05-01 10:00:01.000 WARN  S1 Content half done
2024-05-01 10:00:02.000 DEBUG - Content.Engine <Value>line one
    line two</Value>
[unparsed] <Record time="2024-05-01 10:00:03.000" level="ERROR" logger="Content"><Fault>broken</Record>
[unparsed] <Record time="2024-05-01 10:00:04.000" level="INFO" logger="Content"><Message session="S2">red \x1b[31m alert \x07</Message></Record>
2024-05-01 10:00:05.000 WARN  S1 Content last
-- the trace ended; no finished trace file was found
EOF2
)"
[ "$(cat "$WORK/now.txt")" = "$expected_now" ] \
    || fail "follow from now printed:
$(cat "$WORK/now.txt")
expected:
$expected_now"
grep -q $'\x1b' "$WORK/now.txt" "$WORK/start.txt" && fail "a control character reached the output"
[ "$(head -2 "$WORK/start.txt")" = 'header <TraceStart tool="test"/>
2024-05-01 10:00:00.000 INFO  S1 Content old' ] || fail "--since-start began with: $(head -2 "$WORK/start.txt")"
[ "$(jq -r 'select(.type == "record") | .text' "$WORK/warn.jsonl" | tr '\n' ' ')" = "half done last " ] \
    || fail "--level warn --session S1 printed: $(cat "$WORK/warn.jsonl")"
[ "$(jq -c 'select(.text == "half done") | [.header, .level, .session, .logger, .element, .attributes.session, .alert, .enciphered, .unparsed, .cut]' "$WORK/warn.jsonl")" = '[false,"WARN","S1","Content","Message","S1",false,false,false,false]' ] \
    || fail "the JSON line of a record: $(head -3 "$WORK/warn.jsonl")"
[ "$(grep -c 'Content.Engine' "$WORK/engine.txt")" = 1 ] || fail "--logger Content.Engine printed: $(cat "$WORK/engine.txt")"
[ "$(ls -A "$L")" = "" ] || fail "follow left files in the log directory: $(ls -A "$L")"

# A host's log4cxx configuration names the files: those of its file appenders, the wrapper
# file left out.
C="$WORK/hostlogs"
mkdir "$C"
cat >"$WORK/host-log4cxx.xml" <<EOF2
<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="A" class="org.apache.log4j.FileAppender"><param name="File" value="$C/Head.xml"/></appender>
  <appender name="B" class="org.apache.log4j.FileAppender"><param name="File" value="$C/Body.xml"/></appender>
  <appender name="W" class="org.apache.log4j.FileAppender"><param name="File" value="$C/EngineLog_Wrapper.xml"/></appender>
</log4j:configuration>
EOF2
"$TRACECTL" follow --config "$WORK/host-log4cxx.xml" >"$WORK/config.txt" 2>"$WORK/config.err" &
PIDS+=($!)
within "$WORK/config.err" "following Head.xml, Body.xml in $C" 5 || fail "--config: $(cat "$WORK/config.err")"
printf '<Begin/>\n' >"$C/Head.xml"
record 06 INFO S1 body >"$C/Body.xml"
printf '<Wrapped/>\n' >"$C/EngineLog_Wrapper.xml"
within "$WORK/config.txt" "body" || fail "--config: the record did not appear"
within "$WORK/config.txt" "<Begin/>" || fail "--config: the header record did not appear"
sleep 0.3
! grep -q Wrapped "$WORK/config.txt" || fail "--config followed the wrapper file"

# An enciphered trace followed while it is written: --decipher shows each record in clear with
# the key of the key rule, as it comes; without it the tokens are shown as they are; a key file
# of another key is said with both fingerprints and ends following with exit 3.
TE="$WORK/enciphered"
mkdir "$TE"
printf '%064x\n' 7 >"$WORK/other.key"
chmod 600 "$WORK/other.key"
"$TRACECTL" follow --trace-dir "$TE" --decipher -o jsonl >"$WORK/clear.jsonl" 2>"$WORK/clear.err" &
PIDS+=($!)
"$TRACECTL" follow --trace-dir "$TE" >"$WORK/tokens.txt" 2>"$WORK/tokens.err" &
PIDS+=($!)
"$TRACECTL" follow --trace-dir "$TE" --decipher --key-file "$WORK/other.key" \
    >"$WORK/foreign.txt" 2>"$WORK/foreign.err" &
FOREIGN=$!
PIDS+=("$FOREIGN")
for err in clear tokens foreign; do
    within "$WORK/$err.err" "following" 5 || fail "follow did not start: $(cat "$WORK/$err.err")"
done
printf '2024-05-01T10:00:00Z session S1\n2024-05-01T10:00:00.500Z msg info S1 Content secret one\n2024-05-01T10:00:01Z msg warn S1 Content.Engine secret two\n' \
    >"$WORK/secret.trace"
"$TRACECTL" record --encipher --speed 4 --trace-dir "$TE" "$WORK/secret.trace" \
    >"$WORK/secret.out" 2>"$WORK/secret.err" || fail "record --encipher: $(cat "$WORK/secret.err")"
[ "$(grep -c '<Record [^>]*>VX3:' "$(cat "$WORK/secret.out")")" = 2 ] || fail "the trace was not enciphered"
within "$WORK/clear.jsonl" '"finished"' 3 || fail "follow --decipher did not see the trace end"
[ "$(jq -r 'select(.type == "record") | [.level, .session, .logger, .text, .enciphered] | @tsv' \
    "$WORK/clear.jsonl")" = "$(printf 'INFO\tS1\tContent\tsecret one\tfalse\nWARN\tS1\tContent.Engine\tsecret two\tfalse')" ] \
    || fail "follow --decipher printed: $(cat "$WORK/clear.jsonl")"
within "$WORK/tokens.txt" "-- the trace finished" 3 || fail "follow did not see the trace end"
[ "$(grep -c '\[enciphered\] VX3:' "$WORK/tokens.txt")" = 2 ] && ! grep -q secret "$WORK/tokens.txt" \
    || fail "follow without --decipher printed: $(cat "$WORK/tokens.txt")"
set +e
timeout 5 tail --pid="$FOREIGN" -f /dev/null
wait "$FOREIGN"
code=$?
set -e
BUILT_IN="$("$TRACECTL" --version | sed -n 's/^cipher key fingerprint: \([0-9a-f]*\).*/\1/p')"
[ "$code" = 3 ] || fail "follow with another key: exit $code, $(cat "$WORK/foreign.err")"
grep -Eq "the record of 20[0-9 :.-]+ in the running trace was enciphered with key $BUILT_IN, the key of .*other.key is [0-9a-f]{8} \(see --key-file\)" \
    "$WORK/foreign.err" || fail "the message of another key: $(cat "$WORK/foreign.err")"
! grep -q 'secret\|VX3:' "$WORK/foreign.txt" || fail "follow went on after another key: $(cat "$WORK/foreign.txt")"

# A damaged token is said and shown as it came; the records after it are still deciphered, and
# the exit code says it once follow is stopped.
D="$WORK/damaged"
mkdir "$D"
"$TRACECTL" follow --log-dir "$D" --decipher >"$WORK/damaged.txt" 2>"$WORK/damaged.err" &
DAMAGED=$!
PIDS+=("$DAMAGED")
within "$WORK/damaged.err" "following" 5 || fail "follow did not start: $(cat "$WORK/damaged.err")"
record 07 INFO S1 'VX3:AAAAcut' >"$D/EngineLog_Content.xml"
record 08 INFO S1 'clear after it' >>"$D/EngineLog_Content.xml"
within "$WORK/damaged.txt" "clear after it" 3 || fail "follow stopped at a damaged token: $(cat "$WORK/damaged.err")"
grep -q '\[enciphered\] VX3:AAAAcut' "$WORK/damaged.txt" || fail "the damaged record: $(cat "$WORK/damaged.txt")"
grep -q 'the record of 2024-05-01 10:00:07.000 in the running trace is damaged' "$WORK/damaged.err" \
    || fail "the message of a damaged token: $(cat "$WORK/damaged.err")"
kill "$DAMAGED"
set +e
wait "$DAMAGED"
code=$?
set -e
[ "$code" = 4 ] || fail "follow after a damaged token: exit $code"

# The command line.
set +e
"$TRACECTL" follow --level loud >/dev/null 2>"$WORK/err"
code=$?
set -e
[ "$code" = 2 ] && grep -q "bad level 'loud'" "$WORK/err" || fail "a bad level: exit $code, $(cat "$WORK/err")"
chmod 644 "$WORK/other.key"
set +e
"$TRACECTL" follow --decipher --key-file "$WORK/other.key" --log-dir "$WORK/none" >/dev/null 2>"$WORK/err"
code=$?
set -e
[ "$code" = 2 ] || fail "a key file others may read: exit $code, $(cat "$WORK/err")"
echo "PASS"
