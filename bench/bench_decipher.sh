#!/usr/bin/env bash
# tracectl decipher and tracectl view --decipher on sealed traces of growing size: each trace is
# recorded with --encipher through the built-in configuration (every record enciphered), then
# deciphered, and viewed in clear, under /usr/bin/time -v, which gives the wall time and the
# peak resident memory.
#
#   bench/bench_decipher.sh BUILD_DIR [RECORDS...] [--scratch DIR]
#
# RECORDS defaults to 1000 10000 100000 1000000. Prints one table row per size.
set -euo pipefail
BUILD_DIR="${1:?usage: bench_decipher.sh BUILD_DIR [RECORDS...] [--scratch DIR]}"
shift
SIZES=()
SCRATCH="${TMPDIR:-/tmp}"
while [ $# -gt 0 ]; do
    case "$1" in
    --scratch) SCRATCH="$2"; shift 2 ;;
    *) SIZES+=("$1"); shift ;;
    esac
done
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1000 10000 100000 1000000)
TRACECTL="$BUILD_DIR/tools/tracectl"
[ -x "$TRACECTL" ] || { echo "bench_decipher: no tracectl in $BUILD_DIR/tools" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench_decipher: needs /usr/bin/time" >&2; exit 2; }

WORK="$(mktemp -d "$SCRATCH/bench-decipher.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

echo "| records | trace size | decipher time | peak resident memory | view --decipher time | peak resident memory |"
echo "|---:|---:|---:|---:|---:|---:|"
for records in "${SIZES[@]}"; do
    awk -v n="$records" 'BEGIN {
        print "session S1"
        for (i = 1; i <= n; i++) {
            if (i % 1000 == 0) {
                printf "alert Coolant temperature %d out of range\n", i
            } else {
                printf "msg info S1 Content Step %d: read block %d of ECU %d & checked\n", i, i % 97, i % 7
            }
        }
    }' >"$WORK/session.trace"
    "$TRACECTL" record --encipher --trace-dir "$WORK/traces" --pattern trace "$WORK/session.trace" \
        >/dev/null 2>&1
    /usr/bin/time -v "$TRACECTL" decipher "$WORK/traces/trace.xml" "$WORK/clear.xml" \
        2>"$WORK/time.txt" >/dev/null
    size=$(stat -c %s "$WORK/traces/trace.xml")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    /usr/bin/time -v "$TRACECTL" view --decipher "$WORK/traces/trace.xml" --output-file "$WORK/page.html" \
        2>"$WORK/time.txt" >/dev/null
    view_wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
    view_rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    printf '| %s | %s MB | %s | %s MB | %s | %s MB |\n' "$records" \
        "$(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }')" \
        "$wall" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$view_wall" "$(awk -v k="$view_rss" 'BEGIN { printf "%.1f", k / 1024 }')"
    rm -rf "$WORK/traces" "$WORK/clear.xml" "$WORK/page.html"
done
