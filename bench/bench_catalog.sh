#!/usr/bin/env bash
# The catalogue at scale: generates TRACES finished traces holding RECORDS records in all
# (1,000,000 by default), then times `tracectl export` of them (the parse and extraction floor),
# `tracectl catalog add` of them into a fresh SQLite catalogue, and searches by VIN and attribute
# value and by a full-text word, each the median of five runs of the whole command.
#
#   bench/bench_catalog.sh BUILD_DIR [RECORDS] [TRACES] [SCRATCH_DIR]
#
# With BENCH_CATALOG_POSTGRESQL=1, the same add and searches on a PostgreSQL server of Debian's
# postgresql package, started in the scratch directory (as nobody when run as root) on a Unix
# socket there, and stopped at the end.
#
# Prints one "name: value" line per measurement. Exits 2 when a step fails.
set -euo pipefail
BUILD_DIR="${1:?usage: bench_catalog.sh BUILD_DIR [RECORDS] [TRACES] [SCRATCH_DIR]}"
RECORDS="${2:-1000000}"
TRACES="${3:-100}"
TRACECTL="$BUILD_DIR/tools/tracectl"
[ -x "$TRACECTL" ] || { echo "bench_catalog: no tracectl in $BUILD_DIR/tools" >&2; exit 2; }

WORK="$(mktemp -d "${4:-${TMPDIR:-/tmp}}/bench-catalog.XXXXXX")"
PG_BIN=/usr/lib/postgresql/15/bin
as_pg=()
[ "$(id -u)" -ne 0 ] || as_pg=(runuser -u nobody --)
cleanup() {
    if [ -f "$WORK/pg/data/postmaster.pid" ]; then
        "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg/data" -m immediate -w stop >/dev/null 2>&1
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
now_ms() { date +%s%3N; }
median_ms() { # command...: the median wall time of five runs, in milliseconds
    local times=()
    for _ in 1 2 3 4 5; do
        local start
        start="$(now_ms)"
        "$@" >/dev/null 2>&1 || true
        times+=($(($(now_ms) - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

# Records as the sample configuration writes them: four sessions, three levels, a fault record
# every 100 records (one code in twenty is P0301), an alert every 1000 and a misfire note every
# 5000.
per_trace=$((RECORDS / TRACES))
mkdir -p "$WORK/traces"
for t in $(seq 1 "$TRACES"); do
    vin="$(printf 'VF1BENCH%09d' "$t")"
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >\n'
        printf '<RTExecLog>\n<TraceStart date="2024-05-%02d_10h-00m-00s" utc="2024-05-%02d_10h-00m-00s" timeZone="+00:00" tool="bench"/>\n' $((t % 28 + 1)) $((t % 28 + 1))
        printf '<TraceEnd utc="2024-05-%02d_11h-00m-00s" brand="Make One" internalName="X12" vin="%s"/>\n\n' $((t % 28 + 1)) "$vin"
        awk -v n="$per_trace" -v t="$t" 'BEGIN {
            split("INFO DEBUG WARN", levels, " ")
            day = t % 28 + 1
            for (i = 1; i <= n; i++) {
                time = sprintf("2024-05-%02d %02d:%02d:%02d.%03d", day, 10 + int(i / 3600000) % 14,
                               int(i / 60000) % 60, int(i / 1000) % 60, i % 1000)
                if (i % 1000 == 0) {
                    printf "<Record time=\"%s\" level=\"WARN\" logger=\"Content.Alert\"><Alert>Coolant temperature %d out of range</Alert></Record>\n", time, i
                } else if (i % 100 == 0) {
                    code = (i / 100) % 20 == 7 ? "P0301" : sprintf("P0%d", 400 + (i / 100) % 20)
                    printf "<Record time=\"%s\" level=\"WARN\" logger=\"Content\"><Fault session=\"S%d\" code=\"%s\" status=\"confirmed\">Stored fault %d</Fault></Record>\n", time, i % 4 + 1, code, i
                } else if (i % 5000 == 1) {
                    printf "<Record time=\"%s\" level=\"INFO\" logger=\"Content\"><Message session=\"S1\">Technician note: misfire heard at idle</Message></Record>\n", time
                } else {
                    printf "<Record time=\"%s\" level=\"%s\" logger=\"Content.Engine\"><Message session=\"S%d\">Step %d: read block %d of ECU %d &amp; checked</Message></Record>\n", time, levels[i % 3 + 1], i % 4 + 1, i, i % 97, i % 7
                }
            }
        }'
        printf '\n</RTExecLog>'
    } >"$WORK/traces/trace_$t.xml"
done
trace_bytes="$(cat "$WORK"/traces/*.xml | wc -c)"
echo "records: $((per_trace * TRACES)) in $TRACES traces"
echo "trace bytes: $trace_bytes"

start="$(now_ms)"
/usr/bin/time -f '%M' -o "$WORK/export.rss" "$TRACECTL" export "$WORK/traces" --output-file /dev/null \
    || { echo "bench_catalog: export failed" >&2; exit 2; }
export_ms=$(($(now_ms) - start))
echo "export ms: $export_ms"
echo "export peak RSS KiB: $(cat "$WORK/export.rss")"

start="$(now_ms)"
/usr/bin/time -f '%M' -o "$WORK/add.rss" "$TRACECTL" catalog add --db "$WORK/catalog.db" \
    "$WORK/traces" >/dev/null || { echo "bench_catalog: add failed" >&2; exit 2; }
add_ms=$(($(now_ms) - start))
echo "add ms: $add_ms"
echo "add records/s: $((per_trace * TRACES * 1000 / (add_ms > 0 ? add_ms : 1)))"
echo "add / export: $(awk -v a="$add_ms" -v e="$export_ms" 'BEGIN { printf "%.2f", a / e }')"
echo "add peak RSS KiB: $(cat "$WORK/add.rss")"
db_bytes="$(cat "$WORK"/catalog.db* | wc -c)"
echo "catalogue bytes: $db_bytes"
echo "catalogue / traces: $(awk -v d="$db_bytes" -v t="$trace_bytes" 'BEGIN { printf "%.2f", d / t }')"

vin="$(printf 'VF1BENCH%09d' $(((TRACES + 1) / 2)))"
found="$({ "$TRACECTL" catalog search --db "$WORK/catalog.db" --vin "$vin" --where code=P0301 -o csv || true; } | tail -n +2 | wc -l)"
echo "search by VIN and attribute: $found records"
echo "search by VIN and attribute ms: $(median_ms "$TRACECTL" catalog search --db "$WORK/catalog.db" --vin "$vin" --where code=P0301)"
found="$({ "$TRACECTL" catalog search --db "$WORK/catalog.db" misfire -o csv || true; } | tail -n +2 | wc -l)"
echo "search by word: $found records"
echo "search by word ms: $(median_ms "$TRACECTL" catalog search --db "$WORK/catalog.db" misfire)"
echo "search by word, traces only ms: $(median_ms "$TRACECTL" catalog search --db "$WORK/catalog.db" misfire --traces)"
echo "process start ms (tracectl --help): $(median_ms "$TRACECTL" --help)"

[ "${BENCH_CATALOG_POSTGRESQL:-0}" = 1 ] || exit 0
[ -x "$PG_BIN/initdb" ] || { echo "postgresql: not installed, not measured"; exit 0; }
chmod 755 "$WORK"
mkdir -p "$WORK/pg"
[ "$(id -u)" -ne 0 ] || chown nobody "$WORK/pg"
"${as_pg[@]}" "$PG_BIN/initdb" -D "$WORK/pg/data" -U tracectl --auth=trust -E UTF8 >/dev/null
"${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg/data" -l "$WORK/pg/server.log" -w \
    -o "-k $WORK/pg -c listen_addresses= -p 55433" start >/dev/null
"$PG_BIN/createdb" -h "$WORK/pg" -p 55433 -U tracectl bench
url="postgresql:///bench?host=$WORK/pg&port=55433&user=tracectl"
start="$(now_ms)"
"$TRACECTL" catalog add --db "$url" "$WORK/traces" >/dev/null \
    || { echo "bench_catalog: add into PostgreSQL failed" >&2; exit 2; }
pg_add_ms=$(($(now_ms) - start))
echo "postgresql add ms: $pg_add_ms"
echo "postgresql add records/s: $((per_trace * TRACES * 1000 / (pg_add_ms > 0 ? pg_add_ms : 1)))"
"$PG_BIN/psql" -q "$url" -c 'VACUUM ANALYZE' >/dev/null
echo "postgresql database bytes: $("$PG_BIN/psql" -qAt "$url" -c 'SELECT pg_database_size(current_database())')"
echo "postgresql search by VIN and attribute ms: $(median_ms "$TRACECTL" catalog search --db "$url" --vin "$vin" --where code=P0301)"
echo "postgresql search by word ms: $(median_ms "$TRACECTL" catalog search --db "$url" misfire)"
