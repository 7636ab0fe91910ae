#!/usr/bin/env bash
# The readers against libxml2's own streaming reader: one finished trace of RECORDS records
# (1,000,000 by default), `tracectl export -o jsonl` of it, `tracectl show` of it (to a file, so
# without a pager), `tracectl catalog add` of it into a fresh SQLite catalogue and `xmllint
# --stream --noout` of it, each the median of five runs of the whole command.
#
#   bench/bench_export.sh BUILD_DIR [RECORDS] [SCRATCH_DIR]
#
# BENCH_EXPORT_RUNS=N takes the median of N runs instead (1 for a long series, 10,000,000
# records).
#
# Prints one "name: value" line per measurement. Exits 2 when a step fails.
set -euo pipefail
BUILD_DIR="${1:?usage: bench_export.sh BUILD_DIR [RECORDS] [SCRATCH_DIR]}"
RECORDS="${2:-1000000}"
TRACECTL="$BUILD_DIR/tools/tracectl"
[ -x "$TRACECTL" ] || { echo "bench_export: no tracectl in $BUILD_DIR/tools" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "bench_export: xmllint is not installed" >&2; exit 2; }

WORK="$(mktemp -d "${3:-${TMPDIR:-/tmp}}/bench-export.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
now_ms() { date +%s%3N; }
RUNS="${BENCH_EXPORT_RUNS:-5}"
median_ms() { # command...: the median wall time of RUNS runs, in milliseconds
    local times=()
    for _ in $(seq "$RUNS"); do
        local start
        start="$(now_ms)"
        "$@" >/dev/null 2>&1 || { echo "bench_export: $1 failed" >&2; exit 2; }
        times+=($(($(now_ms) - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

# Records as the sample configuration writes them, in a finished trace as the library writes it.
TRACE="$WORK/trace.xml"
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >\n'
    printf '<RTExecLog>\n<TraceStart date="2024-05-14_10h-00m-00s" utc="2024-05-14_10h-00m-00s" timeZone="+00:00" tool="bench"/>\n'
    printf '<TraceEnd utc="2024-05-14_11h-00m-00s" brand="Make One" internalName="X12" vin="VF1BENCH000000001"/>\n\n'
    awk -v n="$RECORDS" 'BEGIN {
        split("INFO DEBUG WARN", levels, " ")
        for (i = 1; i <= n; i++) {
            time = sprintf("2024-05-14 %02d:%02d:%02d.%03d", 10 + int(i / 3600000) % 14,
                           int(i / 60000) % 60, int(i / 1000) % 60, i % 1000)
            if (i % 100 == 0) {
                printf "<Record time=\"%s\" level=\"WARN\" logger=\"Content\"><Fault session=\"S%d\" code=\"P0%d\" status=\"confirmed\">Stored fault %d</Fault></Record>\n", time, i % 4 + 1, 400 + (i / 100) % 20, i
            } else {
                printf "<Record time=\"%s\" level=\"%s\" logger=\"Content.Engine\"><Message session=\"S%d\">Step %d: read block %d of ECU %d &amp; checked</Message></Record>\n", time, levels[i % 3 + 1], i % 4 + 1, i, i % 97, i % 7
            }
        }
    }'
    printf '\n</RTExecLog>'
} >"$TRACE"
echo "records: $RECORDS"
echo "trace bytes: $(wc -c <"$TRACE")"
export_ms="$(median_ms "$TRACECTL" export -o jsonl --output-file /dev/null "$TRACE")"
echo "export ms: $export_ms"
show_ms="$(median_ms "$TRACECTL" show --color never "$TRACE")"
echo "show ms: $show_ms"
add_fresh() { # a catalogue of its own for every run, so each adds the whole trace
    rm -f "$WORK/catalog.db" "$WORK/catalog.db-wal" "$WORK/catalog.db-shm" "$WORK/catalog.db-journal"
    "$TRACECTL" catalog add --db "$WORK/catalog.db" "$TRACE"
}
add_ms="$(median_ms add_fresh)"
echo "catalog add ms: $add_ms"
xmllint_ms="$(median_ms xmllint --stream --noout "$TRACE")"
echo "xmllint --stream ms: $xmllint_ms"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / (b > 0 ? b : 1) }'; }
echo "export / xmllint --stream: $(ratio "$export_ms" "$xmllint_ms")"
echo "show / xmllint --stream: $(ratio "$show_ms" "$xmllint_ms")"
echo "catalog add / xmllint --stream: $(ratio "$add_ms" "$xmllint_ms")"
