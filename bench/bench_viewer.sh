#!/usr/bin/env bash
# The viewer at scale: for generated finished traces of each size (1,000 to 1,000,000 records by
# default), the time and peak resident memory of `tracectl view` (GNU time's "Maximum resident
# set size") and, when Chromium is installed, the page's opening in headless Chromium: the time
# the page's script reports when its first rows, filters and timeline are ready (from the start
# of navigation), and the wall time of a whole headless run that takes a screenshot (browser
# start included). Then EngineViewer.xsl through `tracectl view --xsl` on traces of bare
# messages, whose time must grow in proportion to the records.
#
#   bench/bench_viewer.sh BUILD_DIR [RECORDS...]
#
# Prints one line per size. Exits 2 when a page cannot be made.
set -euo pipefail
BUILD_DIR="${1:?usage: bench_viewer.sh BUILD_DIR [RECORDS...]}"
shift
SIZES=("$@")
[ "${#SIZES[@]}" -gt 0 ] || SIZES=(1000 10000 100000 300000 1000000)
TRACECTL="$BUILD_DIR/tools/tracectl"
[ -x "$TRACECTL" ] || { echo "bench_viewer: no tracectl in $BUILD_DIR/tools" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench_viewer: GNU time (/usr/bin/time) is needed" >&2; exit 2; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/bench-viewer.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

now_ms() { date +%s%3N; }

# Records as the sample configuration writes them: four sessions, three levels, an alert every
# 1000 records and an enciphered record every 500.
generate() { # records, file
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >\n'
        printf '<RTExecLog>\n<TraceStart date="2024-05-01 10:00:00" tool="bench"/>\n'
        printf '<TraceEnd brand="Make One" internalName="X12" vin="VF1ABCDEF01234567"/>\n\n'
        awk -v n="$1" 'BEGIN {
            split("INFO DEBUG WARN", levels, " ")
            for (i = 1; i <= n; i++) {
                time = sprintf("2024-05-01 %02d:%02d:%02d.%03d", 10 + int(i / 3600000) % 14,
                               int(i / 60000) % 60, int(i / 1000) % 60, i % 1000)
                if (i % 1000 == 0) {
                    printf "<Record time=\"%s\" level=\"WARN\" logger=\"Content.Alert\"><Alert session=\"S%d\">Coolant temperature %d out of range</Alert></Record>\n", time, i % 4 + 1, i
                } else if (i % 500 == 0) {
                    printf "<Record time=\"%s\" level=\"INFO\" logger=\"Content\">VX1:fjXb1lMCNV82kb/PNRgycgAAAAAAAAAA8tBEfJMXi4/LPfmHytjd2XD0E+q5k5y7I96rmCvO4HjH==</Record>\n", time
                } else {
                    printf "<Record time=\"%s\" level=\"%s\" logger=\"Content.Engine\"><Message session=\"S%d\">Step %d: read block %d of ECU %d &amp; checked</Message></Record>\n", time, levels[i % 3 + 1], i % 4 + 1, i, i % 97, i % 7
                }
            }
        }'
        printf '\n</RTExecLog>'
    } >"$2"
}

# Peak resident KiB and wall ms of a command, from GNU time.
measure() { # output-file, command...
    local out="$1"
    shift
    /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" \
        || { cat "$WORK/err.txt" >&2; echo "bench_viewer: $* failed" >&2; exit 2; }
    local rss wall
    rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")"
    wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt" \
        | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%d", s * 1000 }')"
    echo "$rss $wall" >"$out"
}

CHROMIUM="$(command -v chromium || command -v chromium-browser || true)"
chromium_flags() {
    local flags=(--headless --disable-gpu --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --hide-scrollbars --window-size=1280,720
        --user-data-dir="$WORK/profile")
    [ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
    printf '%s\n' "${flags[@]}"
}

printf '%9s %10s %9s %9s %10s %11s %11s\n' records trace_MB view_ms view_RSS_MB page_MB \
    ready_ms chromium_ms
for n in "${SIZES[@]}"; do
    generate "$n" "$WORK/trace.xml"
    measure "$WORK/view.txt" "$TRACECTL" view "$WORK/trace.xml" --output-file "$WORK/page.html"
    read -r rss wall <"$WORK/view.txt"
    ready="-"
    chromium="-"
    if [ -n "$CHROMIUM" ]; then
        mapfile -t flags < <(chromium_flags)
        # The page's own measure: it marks <body data-ready-ms> when its rows are built. The
        # DOM is read back through a small script that the copy of the page carries, since a
        # dump of the whole DOM would copy the records' data.
        sed 's|</body>|<script>document.title = "ready " + document.body.getAttribute("data-ready-ms") + " shown " + document.body.getAttribute("data-shown");</script></body>|' \
            "$WORK/page.html" >"$WORK/probe.html"
        rm -rf "$WORK/profile"
        start="$(now_ms)"
        timeout 600 "$CHROMIUM" "${flags[@]}" --screenshot="$WORK/shot.png" \
            "file://$WORK/page.html" >/dev/null 2>&1 || true
        chromium="$(($(now_ms) - start))"
        rm -rf "$WORK/profile"
        ready="$(timeout 600 "$CHROMIUM" "${flags[@]}" --dump-dom "file://$WORK/probe.html" \
            2>/dev/null | grep -o '<title>ready [0-9]* shown [0-9]*' | awk '{ print $2 }')" || true
        [ -s "$WORK/shot.png" ] || chromium="failed"
        rm -f "$WORK/shot.png" "$WORK/probe.html"
    fi
    printf '%9d %10.1f %9d %9.1f %10.1f %11s %11s\n' "$n" \
        "$(echo "$(stat -c %s "$WORK/trace.xml") / 1048576" | bc -l)" "$wall" \
        "$(echo "$rss / 1024" | bc -l)" "$(echo "$(stat -c %s "$WORK/page.html") / 1048576" | bc -l)" \
        "${ready:--}" "$chromium"
done

# EngineViewer.xsl on traces of bare messages: the time per record stays the same.
STYLE="$(dirname "$0")/../config/EngineViewer.xsl"
printf '\n%9s %12s %13s\n' records xsl_bare_ms xsl_wrapped_ms
for n in 50000 100000 200000; do
    {
        printf '<?xml version="1.0"?>\n<RTExecLog>\n<TraceStart/>\n'
        awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "<Message session=\"S%d\">Step %d</Message>\n", i % 4, i }'
        printf '</RTExecLog>'
    } >"$WORK/bare.xml"
    measure "$WORK/bare.txt" "$TRACECTL" view --xsl "$STYLE" "$WORK/bare.xml" --output-file "$WORK/bare.html"
    generate "$n" "$WORK/trace.xml"
    measure "$WORK/wrapped.txt" "$TRACECTL" view --xsl "$STYLE" "$WORK/trace.xml" --output-file "$WORK/wrapped.html"
    printf '%9d %12s %13s\n' "$n" "$(cut -d' ' -f2 "$WORK/bare.txt")" "$(cut -d' ' -f2 "$WORK/wrapped.txt")"
done
