#!/usr/bin/env bash
# tracectl view --live: the page and its event stream on 127.0.0.1, behind a token. Requests
# without the token, with a wrong one, for another path or with another method are refused;
# a page that reconnects gets no record twice; the oldest records are left out past the bound;
# traces in a row each keep their header, deciphered with --decipher or marked with another key;
# and headless Chromium, once the page is open, shows the newest trace as a host records it
# afterwards (a screenshot is kept in the build directory).
#
#   test_live_view.sh SOURCE_DIR BINARY_DIR
#
# Without Chromium (Debian's chromium package) the browser part is skipped with a message.
set -euo pipefail
BINARY_DIR="$2"
TRACECTL="$BINARY_DIR/tools/tracectl"
ARTIFACTS="$BINARY_DIR/test-artifacts/viewer"

source "$(dirname "${BASH_SOURCE[0]}")/lib/background.sh"
[ -x "$TRACECTL" ] || { echo "SKIP: tracectl is not built"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is needed to talk to the server"; exit 77; }
command -v jq >/dev/null || fail "jq is needed to read the event stream"

TD="$WORK/traces"
mkdir -p "$TD"
"$TRACECTL" view --live --trace-dir "$TD" >"$WORK/live.out" 2>"$WORK/live.err" &
LIVE=$!
PIDS+=("$LIVE")
within "$WORK/live.out" "http://" 5 || fail "view --live printed no address: $(cat "$WORK/live.err")"
URL="$(head -1 "$WORK/live.out")"
[[ "$URL" =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32})$ ]] || fail "the address: $URL"
PORT="${BASH_REMATCH[1]}"
TOKEN="${BASH_REMATCH[2]}"
BASE="http://127.0.0.1:$PORT"

status() { # curl arguments...
    curl -s -o "$WORK/body" -w '%{http_code}' "$@"
}
WRONG="$(printf '%s' "$TOKEN" | tr '0-9a-f' 'f0-9a-e')"
# url|expected status
CASES=(
    "/|403"
    "/events|403"
    "/?token=|403"
    "/?token=$WRONG|403"
    "/?token=${TOKEN}0|403"
    "/?token=${TOKEN:0:31}|403"
    "/etc/passwd|403"
    "/etc/passwd?token=$TOKEN|404"
    "/..%2f..%2fetc%2fpasswd?token=$TOKEN|404"
    "/index.html?token=$TOKEN|404"
    "/events/x?token=$TOKEN|404"
    "/?token=$TOKEN|200"
)
for entry in "${CASES[@]}"; do
    path="${entry%%|*}"
    expected="${entry#*|}"
    got="$(status "$BASE$path")"
    [ "$got" = "$expected" ] || fail "GET $path: $got, expected $expected"
done
[ "$(status -X POST "$BASE/?token=$TOKEN")" = 405 ] || fail "a POST was not refused"
[ "$(status -X POST "$BASE/?token=$WRONG")" = 403 ] || fail "a POST without the token was not refused"
# A second server on the same port is refused, not bound beside the first one.
set +e
"$TRACECTL" view --live --port "$PORT" --trace-dir "$TD" >/dev/null 2>"$WORK/second.err"
code=$?
"$TRACECTL" view --live "$WORK/x.xml" >/dev/null 2>&1
code_trace=$?
set -e
[ "$code" = 1 ] && grep -q "Address already in use" "$WORK/second.err" \
    || fail "a second server on port $PORT: exit $code, $(cat "$WORK/second.err")"
[ "$code_trace" = 2 ] || fail "view --live with a TRACE: exit $code_trace"
curl -s -D "$WORK/headers" -o "$WORK/page.html" "$URL"
grep -q 'id="trace-live"' "$WORK/page.html" || fail "the page has no event stream"
grep -qi '^Content-Security-Policy: default-src .none.' "$WORK/headers" || fail "no content security policy"
grep -qi '^Referrer-Policy: no-referrer' "$WORK/headers" || fail "no referrer policy"
# Only the loopback address listens.
OTHER="$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v '^127\.' | grep -v ':' | head -1 || true)"
if [ -n "$OTHER" ]; then
    ! curl -s -m 2 -o /dev/null "http://$OTHER:$PORT/?token=$TOKEN" \
        || fail "the page is served on $OTHER"
fi

# Twelve connections that send half a request line and stop must not keep the token holder's
# page from loading: it is served within seconds, and each idle connection is closed soon. Every
# read of this client is bounded, so a server that waits a minute fails the case, never hangs it.
timeout 40 python3 - "$PORT" "$TOKEN" >"$WORK/slow.out" 2>&1 <<'PY' || fail "slow connections: $(cat "$WORK/slow.out")"
import socket, sys, time
port, token = int(sys.argv[1]), sys.argv[2]
idle = []
for _ in range(12):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(b"GET /?tok")
    idle.append(s)
time.sleep(0.3)
start = time.monotonic()
page = socket.create_connection(("127.0.0.1", port), timeout=8)
page.sendall(("GET /?token=%s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % token).encode())
data = b""
try:
    while True:
        chunk = page.recv(65536)
        if not chunk:
            break
        data += chunk
except socket.timeout:
    sys.exit("the page did not load within 8 s of twelve idle connections")
took = time.monotonic() - start
if b" 200 " not in data.split(b"\r\n", 1)[0] or b'id="trace-live"' not in data:
    sys.exit("the page: %r" % data[:200])
if took > 6:
    sys.exit("the page took %.1f s" % took)
closed = 0
for s in idle:
    s.settimeout(8)
    try:
        while s.recv(4096):
            pass
        closed += 1
    except ConnectionResetError:
        closed += 1
    except socket.timeout:
        pass
if closed != len(idle):
    sys.exit("%d of %d idle connections still open after 8 s" % (len(idle) - closed, len(idle)))
print("page in %.1f s, %d idle connections closed" % (took, closed))
PY

# One trace; the event stream then gives its records, and a page that reconnects after the
# third one gets the rest only.
printf 'session S1\nmsg info S1 Content first\nmsg warn S1 Content second\n' \
    | "$TRACECTL" record --trace-dir "$TD" - >"$WORK/t1.out" 2>/dev/null
events() { # last event id...
    timeout 1 curl -s -N ${1:+-H "Last-Event-ID: $1"} "$BASE/events?token=$TOKEN" || true
}
events >"$WORK/all.events"
grep -q '^data: \[\[.*"first".*"second"' "$WORK/all.events" || fail "the event stream: $(cat "$WORK/all.events")"
grep -q "^data: \"The trace finished as $(cat "$WORK/t1.out");" "$WORK/all.events" \
    || fail "the stream did not tell the finished file: $(cat "$WORK/all.events")"
events 3 >"$WORK/rest.events"
rows_of() { grep '^data: \[' "$1" | sed 's/^data: //' | jq -c '.[]'; }
[ "$(rows_of "$WORK/all.events" | wc -l)" = 4 ] || fail "not 4 records: $(cat "$WORK/all.events")"
[ "$(rows_of "$WORK/rest.events")" = "$(rows_of "$WORK/all.events" | tail -1)" ] \
    || fail "the stream from record 3 on: $(cat "$WORK/rest.events")"
grep -q '^id: 4$' "$WORK/rest.events" || fail "the stream counts no 4 records: $(cat "$WORK/rest.events")"

# Records of a megabyte each: the page keeps at most 32 MB of rows, however many records come,
# and says in its status how many it left out.
# The server's resident memory stays far below what the records take. A server of its own, so
# that the page above is left as it was.
TD_BIG="$WORK/big-traces"
mkdir -p "$TD_BIG"
"$TRACECTL" view --live --trace-dir "$TD_BIG" >"$WORK/big-live.out" 2>"$WORK/big-live.err" &
LIVE_BIG=$!
PIDS+=("$LIVE_BIG")
within "$WORK/big-live.out" "http://" 5 || fail "view --live printed no address: $(cat "$WORK/big-live.err")"
BIG_URL="$(head -1 "$WORK/big-live.out")"
BIG_EVENTS="${BIG_URL%%/?token=*}/events?token=${BIG_URL##*token=}"
python3 -c '
mb = "m" * 1000000
print("session S1")
for i in range(120):
    print("msg info S1 Content big%d %s" % (i, mb))
' >"$WORK/big.trace"
"$TRACECTL" record --trace-dir "$TD_BIG" "$WORK/big.trace" >"$WORK/t3.out" 2>/dev/null
rm -f "$WORK/big.trace"
# The status alone (the rows from the last one on): it names the finished file once the page has
# seen every record.
for _ in $(seq 1 60); do
    timeout 1 curl -s -N -H "Last-Event-ID: 9999999" "$BIG_EVENTS" >"$WORK/big.status" || true
    grep -q "The trace finished as $(cat "$WORK/t3.out");" "$WORK/big.status" && break
done
grep -q "The trace finished as $(cat "$WORK/t3.out");" "$WORK/big.status" \
    || fail "the page did not see the large trace: $(head -c 300 "$WORK/big.status")"
grep -Eq 'This page keeps the newest [0-9]+ records \([0-9]+ MB\); the [0-9]+ oldest records were left out' "$WORK/big.status" \
    || fail "the status does not say what was left out: $(grep -a "^data: \"" "$WORK/big.status" | head -c 400)"
# The oldest went: the stream from its start gives the last record, not the first.
timeout 3 curl -s -N "$BIG_EVENTS" 2>/dev/null | grep -ao '"big[0-9]* ' | sort -u >"$WORK/big.kept" || true
grep -q '"big119 ' "$WORK/big.kept" && ! grep -q '"big0 ' "$WORK/big.kept" \
    || fail "the page kept: $(tr '\n' ' ' <"$WORK/big.kept")"
# AddressSanitizer keeps freed memory in quarantine: its peak says nothing of what is kept.
if ! ldd "$TRACECTL" 2>/dev/null | grep -q libasan; then
    hwm_kb="$(awk '/^VmHWM:/ {print $2}' "/proc/$LIVE_BIG/status")"
    [ "$hwm_kb" -lt 120000 ] || fail "view --live grew to $((hwm_kb / 1024)) MB for 120 MB of records"
fi
kill "$LIVE_BIG"
wait "$LIVE_BIG" || fail "the second view --live did not end cleanly on SIGTERM"

# Traces in a row on a page that deciphers: an enciphered one, then one in clear. Each row names
# its trace and each trace keeps its own header records; a page of another key keeps the
# enciphered rows as they came, each saying why, and goes on with the clear trace.
TD_ENC="$WORK/enciphered-traces"
mkdir -p "$TD_ENC"
printf '%064x\n' 7 >"$WORK/other.key"
chmod 600 "$WORK/other.key"
start_live() { # name arguments...
    local name="$1"
    shift
    "$TRACECTL" view --live --decipher --trace-dir "$TD_ENC" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    PIDS+=($!)
    within "$WORK/$name.out" "http://" 5 || fail "view --live printed no address: $(cat "$WORK/$name.err")"
}
chmod 644 "$WORK/other.key"
set +e
"$TRACECTL" view --live --decipher --key-file "$WORK/other.key" --trace-dir "$TD_ENC" >/dev/null 2>"$WORK/key.err"
code=$?
set -e
[ "$code" = 2 ] || fail "view --live with a key file others may read: exit $code, $(cat "$WORK/key.err")"
chmod 600 "$WORK/other.key"
start_live own
start_live foreign --key-file "$WORK/other.key"
printf '2024-05-01T10:00:00Z session S1\n2024-05-01T10:00:00.500Z msg info S1 Content secret one\n2024-05-01T10:00:01Z msg warn S1 Content.Engine secret two\n' \
    >"$WORK/secret.trace"
"$TRACECTL" record --encipher --speed 4 --header-start '<TraceStart name="first-header"/>' \
    --trace-dir "$TD_ENC" "$WORK/secret.trace" >"$WORK/enc1.out" 2>/dev/null
printf 'session S2\nmsg info S2 Content in clear\n' \
    | "$TRACECTL" record --header-start '<TraceStart name="second-header"/>' --trace-dir "$TD_ENC" - \
        >"$WORK/enc2.out" 2>/dev/null
# The rows and the last list of traces of a page's event stream, once it names both finished files.
python3 - "$WORK" "$(cat "$WORK/enc1.out")" "$(cat "$WORK/enc2.out")" \
    "$("$TRACECTL" --version | sed -n 's/^cipher key fingerprint: \([0-9a-f]*\).*/\1/p')" \
    >"$WORK/enc.out" 2>&1 <<'PY' || fail "the page of traces in a row: $(cat "$WORK/enc.out")"
import json, subprocess, sys, time
work, first_file, second_file, built_in = sys.argv[1:5]

def stream(name):
    url = open("%s/%s.out" % (work, name)).readline().strip()
    events = url.replace("/?token=", "/events?token=")
    for _ in range(40):
        text = subprocess.run(["curl", "-s", "-N", "-m", "1", events], capture_output=True,
                              text=True).stdout
        rows, traces, kind = [], None, None
        for line in text.split("\n"):
            if line.startswith("event: "):
                kind = line[7:]
            elif line.startswith("data: "):
                value = json.loads(line[6:])
                if kind == "traces":
                    traces = value
                elif kind is None:
                    rows += value
            elif line == "":
                kind = None
        states = [t[1] for t in traces["traces"]] if traces else []
        if states == ["finished as " + first_file, "finished as " + second_file]:
            return rows, traces
        time.sleep(0.25)
    sys.exit("%s: the traces never both finished: %s" % (name, text[:600]))

def check(ok, what):
    if not ok:
        sys.exit(what)

for name in ("own", "foreign"):
    rows, traces = stream(name)
    check([t[0] for t in traces["traces"]] == [1, 2], "%s: traces %s" % (name, traces))
    by_trace = {1: [], 2: []}
    for r in rows:
        by_trace[r[8]].append(r)
    # Each trace's header box names its own start.
    boxes = {n: "".join(r[9] for r in by_trace[n]) for n in by_trace}
    check("first-header" in boxes[1] and "second-header" not in boxes[1], "%s: header of trace 1: %s" % (name, boxes[1]))
    check("second-header" in boxes[2] and "first-header" not in boxes[2], "%s: header of trace 2: %s" % (name, boxes[2]))
    texts = {n: [r[4] for r in by_trace[n] if r[3].startswith("Content")] for n in by_trace}
    check(texts[2] == ["in clear"], "%s: the clear trace: %s" % (name, texts[2]))
    problems = [r[10] for r in by_trace[1] if r[3].startswith("Content")]
    if name == "own":
        check(texts[1] == ["secret one", "secret two"], "own: trace 1 in clear: %s" % texts[1])
        check(problems == ["", ""], "own: problems %s" % problems)
        check(traces["note"] == "", "own: note %s" % traces["note"])
    else:
        check(all(t.startswith("VX3:") for t in texts[1]) and len(texts[1]) == 2, "foreign: trace 1: %s" % texts[1])
        check(all(("was enciphered with key %s, the key of" % built_in) in p and "other.key is " in p
                  for p in problems), "foreign: problems %s" % problems)
        check(traces["note"].startswith("2 records did not decipher, the last one: "), "foreign: note %s" % traces["note"])
print("ok")
PY

find_chromium() {
    command -v chromium || command -v chromium-browser || true
}
CHROMIUM="$(find_chromium)"
if [ -z "$CHROMIUM" ]; then
    echo "SKIP: the browser part: Chromium is not installed (apt-get install chromium)"
    echo "PASS"
    exit 0
fi
command -v python3 >/dev/null || fail "python3 is needed to drive Chromium"
mkdir -p "$ARTIFACTS"
# Chromium, driven over its DevTools pipe, opens the page; once the page is ready a host records
# a trace, whose records can only reach the page through the event stream. The address's
# fragment filters the page to INFO and worse.
SHOT="$ARTIFACTS/live-view.png"
rm -f "$SHOT"
SCRIPT="$WORK/session.trace"
# The lines are timed, so that the trace lasts a few seconds, as a diagnostic session does: the
# page follows log files that live from activation to deactivation.
printf '2024-05-01T10:00:00Z session S2\n2024-05-01T10:00:00.500Z msg info S2 Content added after the page opened\n2024-05-01T10:00:01Z alert Coolant temperature above 100 degC\n2024-05-01T10:00:01.500Z msg debug S2 Content not shown below INFO\n2024-05-01T10:00:02Z msg warn S2 Content Fault P0301 stored while the page was open\n2024-05-01T10:00:03Z msg debug S2 Content the end\n' >"$SCRIPT"
# Trace 1 gave 4 records (two header records); trace 2 gives 7 (one alert). The page shows the
# newest trace, with its own header.
python3 "$(dirname "$0")/live_page_browser.py" "$CHROMIUM" "$URL#min=INFO" 4 11 "$WORK/dom.html" "$SHOT" \
    "'$TRACECTL' record --trace-dir '$TD' '$SCRIPT' >'$WORK/t2.out' 2>/dev/null" >"$WORK/browser.out" \
    || fail "the browser: $(cat "$WORK/browser.out")"
grep -q '^records before the command: 4$' "$WORK/browser.out" || fail "the page opened with: $(cat "$WORK/browser.out")"
grep -q 'added after the page opened' "$WORK/dom.html" || fail "the page does not show the new records"
grep -q 'data-records="11"' "$WORK/dom.html" || fail "the page does not hold 11 records"
grep -q 'data-shown="3"' "$WORK/dom.html" \
    || fail "the filter to INFO and worse does not show the 3 of the second trace (header records have no level)"
grep -q 'data-trace="2"' "$WORK/dom.html" || fail "the page does not show the second trace"
[ "$(grep -o '<option value="[12]">Trace [12]: finished as' "$WORK/dom.html" | wc -l)" = 2 ] \
    || fail "the list of traces: $(grep -o '<select id="live-trace">.*</select>' "$WORK/dom.html")"
grep -q "The trace finished as $(cat "$WORK/t2.out")" "$WORK/dom.html" \
    || fail "the page does not tell the finished file"
[ "$(head -c 8 "$SHOT" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG screenshot at $SHOT"
echo "screenshot: $SHOT"
# A trace picked in the list stays shown when a new trace starts; the list names the new one.
python3 "$(dirname "$0")/live_page_browser.py" "$CHROMIUM" "$URL#min=INFO" 11 14 "$WORK/dom2.html" "$WORK/picked.png" \
    "printf 'session S3\nmsg info S3 Content third trace\n' | '$TRACECTL' record --trace-dir '$TD' - >'$WORK/t4.out' 2>/dev/null" \
    "var p = document.getElementById('live-trace'); p.value = '1'; p.dispatchEvent(new Event('change')); true" \
    >"$WORK/browser2.out" || fail "the browser, a trace picked: $(cat "$WORK/browser2.out")"
grep -q 'data-trace="1"' "$WORK/dom2.html" || fail "the picked trace was not kept when a new one started"
grep -q 'data-shown="2"' "$WORK/dom2.html" || fail "the picked trace does not show its 2 records of INFO and worse"
[ "$(grep -o '<option value="[123]">Trace [123]: ' "$WORK/dom2.html" | wc -l)" = 3 ] \
    || fail "the list does not name the third trace: $(grep -o '<select id="live-trace">.*</select>' "$WORK/dom2.html")"

kill "$LIVE"
wait "$LIVE" || fail "view --live did not end cleanly on SIGTERM"
echo "PASS"
