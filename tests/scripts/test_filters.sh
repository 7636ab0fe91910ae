#!/usr/bin/env bash
# One set of record filters on every subcommand that reads records, through the real binary:
# a table of filters run on show, export, view, diff, follow and catalog search against one
# trace, each subcommand passing the same records; header records kept whatever the filters;
# diff filtering both sides, the seal's marks of a filtered page, the live page, follow -n and
# --limit; the usage errors of a bad level, --where and regular expression; -o/--output and
# --output-file, and the old spellings with their notes.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
[ -x "$TRACECTL" ] || { echo "SKIP: tracectl is not built"; exit 77; }
command -v jq >/dev/null || { echo "SKIP: jq is needed to read the JSON lines"; exit 77; }
# The followers a case starts in the background end with the test, whatever happens.
PIDS=()
trap 'for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$WORK"' EXIT

# Waits at most SECONDS for a line holding TEXT in FILE.
within() { # file text seconds
    local tries=$(($3 * 20)) i
    for ((i = 0; i < tries; i++)); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# The records, each named by a word of its text: recA to recF.
RECORDS='<Record time="2026-01-01 10:00:01.000" level="DEBUG" logger="Content"><Message session="S1">recA start</Message></Record>
<Record time="2026-01-01 10:00:02.000" level="INFO" logger="Content.Engine"><Message session="S1">recB idle</Message></Record>
<Record time="2026-01-01 10:00:03.000" level="WARN" logger="Content.Engine"><Fault session="S2" code="P0420">recC catalyst</Fault></Record>
<Record time="2026-01-01 10:00:04.000" level="ERROR" logger="Content.Exhaust"><Fault session="S2" code="P0301">recD misfire cylinder 1</Fault></Record>
<Record time="2026-01-01 10:00:05.000" level="FATAL" logger="Contentious"><Message session="S1">recE shutdown</Message></Record>
<Record time="2026-01-01 10:00:06.000" level="WARN" logger="Content"><Fault session="S1" code="P0420 detected">recF again</Fault></Record>'
HEADER='<TraceStart vin="WVWZZZ1JZXW000001" note="fixture"/>'

write_trace() { # file [records]
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<RTExecLog>\n%s\n%s\n</RTExecLog>\n' \
        "$HEADER" "${2-$RECORDS}" >"$1"
}

# filters|the records that pass (the last | separates them: a regular expression may hold one)
CASES=(
    "|recA recB recC recD recE recF"
    "--level warn|recC recD recE recF"
    "--level 0|recC recD recE recF"
    "--level ERROR|recD recE"
    "--logger Content.Engine|recB recC"
    "--logger Content|recA recB recC recD recF"
    "--session S2|recC recD"
    "--where code=P0420|recC"
    "--where code=P0420 detected|recF"
    "--where code=P0420 --where session=S2|recC"
    "--grep cylinder [0-9]|recD"
    "--grep ^rec(A|E) |recA recE"
    "--grep P030|recD"
    "--since 2026-01-01T10:00:03 --until 2026-01-01 10:00:04|recC recD"
    "-n 2|recE recF"
    "--limit 2|recA recB"
    "--level warn -n 2|recE recF"
    "--level warn --limit 2|recC recD"
)

# The filters of a case as arguments: each option with its value, which may hold blanks.
filter_arguments() { # filters
    ARGS=()
    local rest="$1" option value
    while [ -n "$rest" ]; do
        option="${rest%% *}"
        rest="${rest#"$option"}"
        rest="${rest# }"
        # The value runs to the next option.
        value="$(printf '%s' "$rest" | sed -E 's/ (-n|--[a-z]+) .*//')"
        rest="${rest#"$value"}"
        rest="${rest# }"
        ARGS+=("$option" "$value")
    done
}

names_in() { grep -oE 'rec[A-F]' | tr '\n' ' ' | sed 's/ $//'; }

case_every_reader_agrees() {
    write_trace trace.xml
    write_trace headers-only.xml ""
    mkdir logs
    printf '%s\n' "$HEADER" >logs/EngineLog_Header.xml
    printf '%s\n' "$RECORDS" >logs/EngineLog_Content.xml
    "$TRACECTL" catalog add --db c.db trace.xml >/dev/null || fail "catalog add failed"
    local entry filters expected
    for entry in "${CASES[@]}"; do
        filters="${entry%|*}"
        expected="${entry##*|}"
        filter_arguments "$filters"
        run show --no-pager "${ARGS[@]}" trace.xml
        expect_eq "show [$filters]" "$expected" "$(names_in <out)"
        expect_contains "show [$filters] keeps the header" "header <TraceStart " "$OUT"
        run export "${ARGS[@]}" trace.xml
        expect_eq "export [$filters]" "$expected" \
            "$(jq -r 'select(.header == false) | .text' out | names_in)"
        expect_eq "export [$filters] keeps the header" 1 "$(jq -r 'select(.header) | .xml' out | grep -c TraceStart)"
        run view "${ARGS[@]}" trace.xml --output-file page.html
        expect_eq "view [$filters] exit code" 0 "$RC"
        expect_eq "view [$filters]" "$expected" "$(names_in <page.html)"
        expect_contains "view [$filters] keeps the header" "WVWZZZ1JZXW000001" "$(cat page.html)"
        run diff "${ARGS[@]}" trace.xml headers-only.xml
        expect_eq "diff [$filters]" "$expected" "$(grep '^-' out | names_in)"
        run catalog search --db c.db -o jsonl "${ARGS[@]}"
        expect_eq "catalog search [$filters]" "$expected" \
            "$(jq -r 'select(.header == false) | .text' out | names_in)"
        "$TRACECTL" follow --log-dir logs --since-start -o jsonl "${ARGS[@]}" >follow.jsonl 2>/dev/null &
        local follower=$!
        PIDS+=("$follower")
        within follow.jsonl '"header"' 5 || fail "follow [$filters] showed no header"
        # Everything the log files hold is read at once; a little more time for the last lines.
        sleep 0.3
        kill "$follower" 2>/dev/null
        wait "$follower" 2>/dev/null
        expect_eq "follow [$filters]" "$expected" \
            "$(jq -r 'select(.type == "record") | .text' follow.jsonl | names_in)"
    done
}

# Both sides of diff are filtered alike: a difference in a record the filters leave out is no
# difference.
case_diff_filters_both_sides() {
    write_trace a.xml
    write_trace b.xml "${RECORDS/recA start/recA changed}"
    run diff a.xml b.xml
    expect_eq "unfiltered: they differ" 1 "$RC"
    run diff --level info a.xml b.xml
    expect_eq "the DEBUG record left out: equal" 0 "$RC"
    run diff --grep recA a.xml b.xml
    expect_eq "the record kept: they differ" 1 "$RC"
}

# The page of a sealed trace read with --decipher keeps the seal's mark of each record it holds.
case_view_seal_marks_follow_their_records() {
    printf 'session S1\nmsg info S1 Content recA\nmsg warn S1 Content recB\nmsg info S1 Content recC\nmsg warn S1 Content recD\n' \
        | "$TRACECTL" record --trace-dir sealed --pattern trace --encipher >/dev/null \
        || fail "recording the sealed trace failed"
    run view --decipher sealed/trace.xml --output-file all.html
    expect_eq "unfiltered exit code" 0 "$RC"
    local all
    all="$(grep -o '"seal":"[a-z]*"' all.html)"
    run view --decipher --level warn sealed/trace.xml --output-file warn.html
    expect_eq "filtered exit code" 0 "$RC"
    expect_eq "the records on the page" "recB recD" "$(names_in <warn.html)"
    expect_eq "a mark for each of them" '"seal":"ss"' "$(grep -o '"seal":"[a-z]*"' warn.html)"
    expect_contains "every record sealed unfiltered" '"seal":"s' "$all"
}

# The live page shows the records that pass its command line's filters.
case_live_page_filtered() {
    command -v curl >/dev/null || { echo "skip: curl is needed for the live page"; return; }
    mkdir logs
    printf '%s\n' "$HEADER" >logs/EngineLog_Header.xml
    printf '%s\n' "$RECORDS" >logs/EngineLog_Content.xml
    "$TRACECTL" view --live --log-dir logs --level error >live.out 2>live.err &
    PIDS+=($!)
    within live.out "http://" 5 || fail "view --live printed no address: $(cat live.err)"
    local url
    url="$(head -n 1 live.out)"
    sleep 0.5
    timeout 1 curl -s -N "${url%%/\?*}/events?${url#*\?}" >events.txt
    expect_eq "the page's records" "recD recE" "$(names_in <events.txt)"
}

# follow -n: the last records written before following, then every new one.
case_follow_last_then_new() {
    mkdir logs
    printf '%s\n' "$HEADER" >logs/EngineLog_Header.xml
    printf '%s\n' "$RECORDS" >logs/EngineLog_Content.xml
    "$TRACECTL" follow --log-dir logs -n 1 >follow.txt 2>/dev/null &
    local follower=$!
    PIDS+=("$follower")
    within follow.txt "recF" 5 || fail "the last record did not appear"
    printf '%s\n' '<Record time="2026-01-01 10:00:07.000" level="INFO" logger="Content"><Message session="S1">recG later</Message></Record>' \
        >>logs/EngineLog_Content.xml
    within follow.txt "recG" 5 || fail "a new record did not appear"
    kill "$follower" 2>/dev/null
    wait "$follower" 2>/dev/null
    expect_eq "the last one, then the new one" "recF recG" "$(grep -oE 'rec[A-G]' follow.txt | tr '\n' ' ' | sed 's/ $//')"
    expect_contains "the header first" "header <TraceStart " "$(head -n 1 follow.txt)"
    # --limit ends follow once that many records were shown.
    timeout 10 "$TRACECTL" follow --log-dir logs --since-start --limit 2 >limit.txt 2>/dev/null
    expect_eq "--limit ends follow" 0 "$?"
    expect_eq "--limit: the first ones" "recA recB" "$(grep -oE 'rec[A-G]' limit.txt | tr '\n' ' ' | sed 's/ $//')"
}

# Whatever the subcommand, the same usage errors with exit code 2.
case_usage_errors() {
    write_trace trace.xml
    "$TRACECTL" catalog add --db c.db trace.xml >/dev/null
    local command
    for command in "show --no-pager trace.xml" "export trace.xml" "view trace.xml --output-file p.html" \
        "diff trace.xml trace.xml" "catalog search --db c.db" "follow --log-dir ."; do
        # shellcheck disable=SC2086
        run $command --level loud
        expect_eq "[$command] bad level" 2 "$RC"
        expect_contains "[$command] bad level message" "bad level 'loud'" "$ERR"
        # shellcheck disable=SC2086
        run $command --where nothing
        expect_eq "[$command] bad --where" 2 "$RC"
        expect_contains "[$command] bad --where message" "bad --where 'nothing' (expected KEY=VALUE)" "$ERR"
        # shellcheck disable=SC2086
        run $command --grep '(unclosed'
        expect_eq "[$command] bad --grep" 2 "$RC"
        expect_contains "[$command] bad --grep message" "bad --grep '(unclosed'" "$ERR"
        # shellcheck disable=SC2086
        run $command -n 0
        expect_eq "[$command] -n 0" 2 "$RC"
    done
    [ ! -e p.html ] || fail "view wrote a page despite a usage error"
}

# -o/--output is the format in every subcommand, --output-file the file; the old spellings
# still read, each with a note naming the new one.
case_output_spellings() {
    write_trace trace.xml
    "$TRACECTL" catalog add --db c.db trace.xml >/dev/null
    local entry arguments note
    # arguments|the note on standard error, empty for none
    for entry in "export -o csv trace.xml|" \
        "export --output-file out.csv -o csv trace.xml|" \
        "export --format csv trace.xml|--format is now -o/--output FORMAT" \
        "export -o csv --output out.csv trace.xml|-o/--output FILE is now --output-file FILE" \
        "view trace.xml --output-file page.html|" \
        "view trace.xml -o html|" \
        "view trace.xml -o page.html|-o/--output FILE is now --output-file FILE" \
        "catalog list --db c.db -o csv|" \
        "catalog search --db c.db --format csv|--format is now -o/--output FORMAT"; do
        arguments="${entry%|*}"
        note="${entry##*|}"
        rm -f out.csv page.html trace.html
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] exit code" 0 "$RC"
        if [ -z "$note" ]; then
            expect_eq "[$arguments] no note" "" "$ERR"
        else
            expect_contains "[$arguments] note" "tracectl: note: " "$ERR"
            expect_contains "[$arguments] the new spelling" ": $note" "$ERR"
        fi
        case "$arguments" in
        export*out.csv*) expect_eq "[$arguments] the file" "trace,record,header" "$(head -c 19 out.csv)" ;;
        export*) expect_eq "[$arguments] csv" "trace,record,header" "$(head -c 19 out)" ;;
        *page.html*) expect_contains "[$arguments] the page" "<!DOCTYPE html>" "$(cat page.html)" ;;
        view*) expect_contains "[$arguments] the page beside" "<!DOCTYPE html>" "$(cat trace.html)" ;;
        catalog\ list*) expect_eq "[$arguments] csv" "file," "$(head -c 5 out)" ;;
        *) expect_eq "[$arguments] csv" "trace" "$(head -c 5 out)" ;;
        esac
    done
    for arguments in "follow --log-dir . -o csv" "catalog list --db c.db -o html" "export -o csv -o jsonl trace.xml" \
        "view trace.xml -o a.html --output-file b.html" "export --format csv -o csv trace.xml"; do
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] refused" 2 "$RC"
    done
}

run_case case_every_reader_agrees
run_case case_diff_filters_both_sides
run_case case_view_seal_marks_follow_their_records
run_case case_live_page_filtered
run_case case_follow_last_then_new
run_case case_usage_errors
run_case case_output_spellings
finish "test_filters"
