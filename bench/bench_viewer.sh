#!/usr/bin/env bash
# The viewer on a large trace: times `tracectl view` on a generated finished trace of N records
# (100,000 by default) and, when Chromium is installed, the page's load and one filter pass in
# headless Chromium, as the page itself measures it.
#
#   bench/bench_viewer.sh BUILD_DIR [RECORDS] [SCRATCH_DIR]
#
# Prints one "name: value" line per measurement. Exits 2 when the page cannot be made.
set -euo pipefail
BUILD_DIR="${1:?usage: bench_viewer.sh BUILD_DIR [RECORDS] [SCRATCH_DIR]}"
RECORDS="${2:-100000}"
TRACECTL="$BUILD_DIR/tools/tracectl"
[ -x "$TRACECTL" ] || { echo "bench_viewer: no tracectl in $BUILD_DIR/tools" >&2; exit 2; }

WORK="$(mktemp -d "${3:-${TMPDIR:-/tmp}}/bench-viewer.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

now_ms() { date +%s%3N; }

# Records as the sample configuration writes them: four sessions, three levels, an alert every
# 1000 records and an enciphered record every 500.
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >\n'
    printf '<RTExecLog>\n<TraceStart date="2024-05-01 10:00:00" tool="bench"/>\n'
    printf '<TraceEnd brand="Make One" internalName="X12" vin="VF1ABCDEF01234567"/>\n\n'
    awk -v n="$RECORDS" 'BEGIN {
        split("INFO DEBUG WARN", levels, " ")
        for (i = 1; i <= n; i++) {
            time = sprintf("2024-05-01 %02d:%02d:%02d.%03d", 10 + int(i / 3600000) % 14,
                           int(i / 60000) % 60, int(i / 1000) % 60, i % 1000)
            if (i % 1000 == 0) {
                printf "<Record time=\"%s\" level=\"WARN\" logger=\"Content.Alert\"><Alert>Coolant temperature %d out of range</Alert></Record>\n", time, i
            } else if (i % 500 == 0) {
                printf "<Record time=\"%s\" level=\"INFO\" logger=\"Content\">VX1:fjXb1lMCNV82kb/PNRgycgAAAAAAAAAA8tBEfJMXi4/LPfmHytjd2XD0E+q5k5y7I96rmCvO4HjH==</Record>\n", time
            } else {
                printf "<Record time=\"%s\" level=\"%s\" logger=\"Content.Engine\"><Message session=\"S%d\">Step %d: read block %d of ECU %d &amp; checked</Message></Record>\n", time, levels[i % 3 + 1], i % 4 + 1, i, i % 97, i % 7
            }
        }
    }'
    printf '\n</RTExecLog>'
} >"$WORK/trace.xml"
echo "records: $RECORDS"
echo "trace bytes: $(stat -c %s "$WORK/trace.xml")"

start="$(now_ms)"
"$TRACECTL" view "$WORK/trace.xml" -o "$WORK/page.html" >/dev/null \
    || { echo "bench_viewer: tracectl view failed" >&2; exit 2; }
echo "tracectl view ms: $(($(now_ms) - start))"
echo "page bytes: $(stat -c %s "$WORK/page.html")"
rows="$(grep -o '<tr class="l' "$WORK/page.html" | wc -l)"
[ "$rows" -eq "$RECORDS" ] || { echo "bench_viewer: $rows rows for $RECORDS records" >&2; exit 2; }

CHROMIUM="$(command -v chromium || command -v chromium-browser || true)"
if [ -z "$CHROMIUM" ]; then
    echo "chromium: not installed, page load not measured"
    exit 0
fi
flags=(--headless --disable-gpu --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$WORK/profile")
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
start="$(now_ms)"
timeout 600 "$CHROMIUM" "${flags[@]}" --dump-dom "file://$WORK/page.html#text=coolant" \
    2>/dev/null >"$WORK/dom.html"
echo "chromium load, filter and dump ms: $(($(now_ms) - start))"
# The first filter pass also builds the row index.
echo "first filter pass ms: $(grep -o 'data-filter-ms="[0-9]*"' "$WORK/dom.html" | grep -o '[0-9]*')"
echo "rows shown: $(grep -o 'data-shown="[0-9]*"' "$WORK/dom.html" | grep -o '[0-9]*')"
