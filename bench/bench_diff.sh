#!/usr/bin/env bash
# tracectl diff's edit search against GNU diff -u over the same records as text, one record per
# line, in three shapes: two runs of a session a few changes apart, a long trace against one of
# 14 records, and two unrelated traces of one vocabulary (every record of one found many times
# in the other, the case that drives both searches to their cost limits). bench_linediff is the
# search and the writer alone, reading each file twice rather than holding it; tracectl diff,
# the whole command, on the same records written as log files (its reading and masking of dates
# included). Wall time is the median of the runs, peak memory the largest resident set
# (/usr/bin/time).
#
#   bench/bench_diff.sh BUILD_DIR [RECORDS...] [--runs N] [--scratch DIR]
#
# RECORDS defaults to 10000 100000 1000000; N (3 by default) runs of each command, one at a
# million records and more. Prints one table row per shape and size. Exits 2 when a step fails.
set -euo pipefail
BUILD_DIR="${1:?usage: bench_diff.sh BUILD_DIR [RECORDS...] [--runs N] [--scratch DIR]}"
shift
SIZES=()
RUNS=3
SCRATCH="${TMPDIR:-/tmp}"
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --scratch) SCRATCH="$2"; shift 2 ;;
    *) SIZES+=("$1"); shift ;;
    esac
done
[ ${#SIZES[@]} -gt 0 ] || SIZES=(10000 100000 1000000)
LINEDIFF="$BUILD_DIR/bench/bench_linediff"
TRACECTL="$BUILD_DIR/tools/tracectl"
for tool in "$LINEDIFF" "$TRACECTL" /usr/bin/time; do
    [ -x "$tool" ] || { echo "bench_diff: $tool is missing (build bench_linediff and tracectl)" >&2; exit 2; }
done
command -v diff >/dev/null || { echo "bench_diff: needs GNU diff" >&2; exit 2; }

WORK="$(mktemp -d "$SCRATCH/bench-diff.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# records N SEED SHAPE: records as tracectl diff compares them (no time attribute). "trace":
# numbered steps with random data, an alert every 1000; "vocabulary": 2,716 different records
# drawn at random.
records() {
    awk -v n="$1" -v seed="$2" -v shape="$3" 'BEGIN {
        srand(seed)
        for (i = 1; i <= n; i++) {
            s = int(rand() * 4) + 1; b = int(rand() * 97); e = int(rand() * 7)
            if (shape == "vocabulary")
                printf "<Record level=\"INFO\" logger=\"Content.Engine\"><Message session=\"S%d\">read block %d of ECU %d</Message></Record>\n", s, b, e
            else if (i % 1000 == 0)
                printf "<Record level=\"WARN\" logger=\"Content.Alert\"><Alert>Coolant temperature out of range</Alert></Record>\n"
            else
                printf "<Record level=\"INFO\" logger=\"Content.Engine\"><Message session=\"S%d\">Step %d: read block %d of ECU %d</Message></Record>\n", s, i, b, e
        }
    }'
}

# The second run of a session: one record in 1000 changed, one in 7919 gone, one added after
# every 4999th.
edited() {
    awk 'NR % 1000 == 500 { print "<Record level=\"INFO\" logger=\"Content\"><Message>changed " NR "</Message></Record>"; next }
         NR % 7919 == 0 { next }
         { print }
         NR % 4999 == 0 { print "<Record level=\"INFO\" logger=\"Content\"><Message>added " NR "</Message></Record>" }' "$1"
}

# The same records as a log file that tracectl reads.
as_log() {
    sed 's/^<Record /<Record time="2024-05-01 10:00:00.000" /' "$1"
}

# measure RUNS COMMAND...: "SECONDS PEAK_KIB" of the median run (exit 0 and 1 are answers).
measure() {
    local runs="$1"
    shift
    local rows=()
    for ((run = 0; run < runs; run++)); do
        local start end rc=0
        start="$(date +%s%N)"
        /usr/bin/time -f '%M' -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/err" || rc=$?
        end="$(date +%s%N)"
        if [ "$rc" -gt 1 ]; then
            echo "bench_diff: $* failed: $(cat "$WORK/err")" >&2
            exit 2
        fi
        rows+=("$(((end - start) / 1000000)) $(tail -n 1 "$WORK/rss")")
    done
    printf '%s\n' "${rows[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# changed FILE: the lines a unified diff removes or adds.
changed() {
    grep -c '^[-+]' "$1" | awk '{ print $1 - 2 }'
}

echo "GNU diff: $(diff --version | head -n 1)"
echo
echo "| shape | records | GNU diff -u | peak | bench_linediff | peak | time / GNU | memory / GNU | lines changed (GNU, ours) | tracectl diff | peak |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${SIZES[@]}"; do
    runs="$RUNS"
    [ "$n" -lt 1000000 ] || runs=1
    records "$n" 1 trace >"$WORK/a.txt"
    edited "$WORK/a.txt" >"$WORK/edited.txt"
    { head -n 7 "$WORK/a.txt"; grep -m 3 Alert "$WORK/a.txt"; records 4 9 trace; } >"$WORK/short.txt"
    records "$n" 2 vocabulary >"$WORK/v1.txt"
    records "$n" 3 vocabulary >"$WORK/v2.txt"
    for shape in "a few changes:a.txt:edited.txt" "against 14 records:a.txt:short.txt" \
        "unrelated, one vocabulary:v1.txt:v2.txt"; do
        IFS=: read -r label old new <<<"$shape"
        as_log "$WORK/$old" >"$WORK/old.log"
        as_log "$WORK/$new" >"$WORK/new.log"
        read -r gnu_ms gnu_kib < <(measure "$runs" diff -u "$WORK/$old" "$WORK/$new")
        read -r our_ms our_kib < <(measure "$runs" "$LINEDIFF" "$WORK/$old" "$WORK/$new")
        read -r ctl_ms ctl_kib < <(measure "$runs" "$TRACECTL" diff "$WORK/old.log" "$WORK/new.log")
        diff -u "$WORK/$old" "$WORK/$new" >"$WORK/gnu.diff" || true
        "$LINEDIFF" "$WORK/$old" "$WORK/$new" >"$WORK/our.diff" || true
        awk -v l="$label" -v n="$n" -v gm="$gnu_ms" -v gk="$gnu_kib" -v om="$our_ms" \
            -v ok="$our_kib" -v gc="$(changed "$WORK/gnu.diff")" -v oc="$(changed "$WORK/our.diff")" \
            -v cm="$ctl_ms" -v ck="$ctl_kib" 'BEGIN {
                printf "| %s | %d | %.2f s | %.1f MB | %.2f s | %.1f MB | %.2fx | %.2fx | %d, %d | %.2f s | %.1f MB |\n",
                    l, n, gm / 1000, gk / 1024, om / 1000, ok / 1024, om / (gm > 0 ? gm : 1),
                    ok / gk, gc, oc, cm / 1000, ck / 1024
            }'
    done
done
