#!/usr/bin/env bash
# tracectl diff when memory runs out, under an address-space limit (ulimit -v): it exits 2 with a
# line on standard error, never 1 (which says that the traces differ) and never by a signal.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"

# records N SEED: a log file of N records, the same for the same seed.
records() {
    awk -v n="$1" -v seed="$2" 'BEGIN {
        for (i = 1; i <= n; i++)
            printf "<Record time=\"2024-05-01 10:%02d:%02d.%03d\" level=\"INFO\" logger=\"Content\"><Message session=\"S1\">step %d reads %d</Message></Record>\n", int(i / 60000) % 60, int(i / 1000) % 60, i % 1000, i, (i * seed) % 97
    }'
}

# diff_limited KB A B: tracectl diff under an address-space limit of KB kilobytes.
diff_limited() {
    local limit="$1"
    shift
    (
        ulimit -v "$limit"
        exec "$TRACECTL" diff "$@"
    ) >"$CASE_DIR/out" 2>"$CASE_DIR/err"
    RC=$?
    ERR="$(cat "$CASE_DIR/err")"
}

records 3 1 >"$WORK/tiny.xml"
records 60000 7 >"$WORK/big.xml"
cp "$WORK/big.xml" "$WORK/big-copy.xml"
records 30000 7 >"$WORK/mid.xml"
cp "$WORK/mid.xml" "$WORK/mid-copy.xml"
records 30000 11 >"$WORK/mid-other.xml"

# The smallest limit, to 4 MB, under which the program starts and diffs three records: doubled
# from 16 MB until it does, then refined from the last one that did not.
BASE=0
for ((limit = 16384; limit <= 4194304; limit *= 2)); do
    diff_limited "$limit" "$WORK/tiny.xml" "$WORK/tiny.xml"
    if [ "$RC" -eq 0 ]; then
        BASE="$limit"
        break
    fi
done
if [ "$BASE" -gt 16384 ]; then
    for ((limit = BASE / 2 + 4096; limit < BASE; limit += 4096)); do
        diff_limited "$limit" "$WORK/tiny.xml" "$WORK/tiny.xml"
        if [ "$RC" -eq 0 ]; then
            BASE="$limit"
            break
        fi
    done
fi
if [ "$BASE" -eq 0 ]; then
    echo "tracectl does not run under an address-space limit (a sanitizer build?); skipped"
    exit 77
fi

begin "diff: memory runs out on equal traces, exit 2 and one line"
diff_limited $((BASE + 4096)) "$WORK/big.xml" "$WORK/big-copy.xml"
expect_eq "exit code" 2 "$RC"
expect_contains "the error" "tracectl: " "$ERR"
expect_eq "nothing on standard output" 0 "$(wc -c <"$CASE_DIR/out")"
end

begin "diff: from too little memory to enough, equal traces exit 0 or 2, different ones 1 or 2"
ran_out=0
answered=0
for ((limit = BASE; limit <= BASE + 32768; limit += 2048)); do
    for other in mid-copy mid-other; do
        diff_limited "$limit" "$WORK/mid.xml" "$WORK/$other.xml"
        answer=0
        [ "$other" = mid-copy ] || answer=1
        if [ "$RC" -eq 2 ]; then
            expect_contains "the error at $limit KB" "tracectl: " "$ERR"
            ran_out=$((ran_out + 1))
        elif [ "$RC" -eq "$answer" ]; then
            answered=$((answered + 1))
        else
            fail "$other under $limit KB: exit $RC ($ERR)"
        fi
    done
done
# Both ends of the range were reached: some runs ran out, some had enough.
[ "$ran_out" -gt 0 ] || fail "no run ran out of memory"
[ "$answered" -gt 0 ] || fail "no run had enough memory"
end

finish "diff memory"
