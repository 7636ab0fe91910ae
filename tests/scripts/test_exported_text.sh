#!/usr/bin/env bash
# What other programs make of tracectl's output, on a trace recorded by tracectl itself: CSV cells
# that a spreadsheet would evaluate are written as text unless --csv-raw asks for them as they
# stand, and a record's control characters (the C1 CSI among them) never reach a terminal raw
# from diff or the catalogue's table.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"

CSI=$'\xc2\x9b'
# The cells a spreadsheet evaluates: a formula, a sum by +, -, @, a brand that runs a command,
# and a tab or carriage return before a formula.
FORMULAS=('=1+1' '+SUM(1,2)' '-2+3' '@SUM(1,2)' "=cmd|' /C calc'!A0")

trace_with() { # dir, message lines...
    local dir="$1"
    shift
    {
        echo "session S1"
        for text in "$@"; do
            printf 'msg info S1 Content %s\n' "$text"
        done
    } | "$TRACECTL" record --trace-dir "$dir" --brand Make --internal-name csv --vin VF1CSV - >/dev/null
    ls "$dir"/Make_csv_*.xml
}

TRACE="$(trace_with "$WORK/traces" "${FORMULAS[@]}" "plain words" "csi ${CSI}31m red")"

# The text cells of the records (column 11 of export, 10 of search) of a CSV file, CRs removed.
text_cells() { # column
    python3 -c 'import csv, sys
for row in list(csv.reader(sys.stdin))[1:]:
    print(row[int(sys.argv[1])])' "$1"
}

begin "export -o csv: cells a spreadsheet evaluates are written as text"
run export -o csv "$TRACE"
expect_eq "exit code" 0 "$RC"
cells="$(printf '%s\n' "$OUT" | text_cells 10)"
for formula in "${FORMULAS[@]}"; do
    expect_contains "quoted by an apostrophe" "'$formula" "$cells"
done
expect_contains "other text as it is" $'\nplain words\n' "$cells"
expect_lacks "no apostrophe on plain text" "'plain" "$cells"
# A tab or a carriage return first: a session attribute keeps the one it was given by reference.
printf '<Message session="&#9;=1">tab</Message>\n<Message session="&#13;=2">cr</Message>\n' >"$CASE_DIR/log.xml"
run export -o csv "$CASE_DIR/log.xml"
sessions="$(printf '%s\n' "$OUT" | text_cells 6)"
expect_contains "tab" "'"$'\t''=1' "$sessions"
expect_contains "carriage return" "'"$'\r''=2' "$sessions"
end

begin "export -o csv --csv-raw: the cells as they stand"
run export -o csv --csv-raw "$TRACE"
expect_eq "exit code" 0 "$RC"
cells="$(printf '%s\n' "$OUT" | text_cells 10)"
for formula in "${FORMULAS[@]}"; do
    expect_contains "raw" $'\n'"$formula"$'\n' $'\n'"$cells"$'\n'
done
expect_lacks "no apostrophe" $'\n\'' $'\n'"$cells"
end

begin "catalog search and list -o csv: the same rule, the same option"
run catalog add --db "$WORK/c.db" "$TRACE"
expect_eq "added" 0 "$RC"
run catalog search --db "$WORK/c.db" SUM -o csv
cells="$(printf '%s\n' "$OUT" | text_cells 9)"
expect_contains "search: +" "'+SUM(1,2)" "$cells"
expect_contains "search: @" "'@SUM(1,2)" "$cells"
run catalog search --db "$WORK/c.db" SUM -o csv --csv-raw
expect_lacks "search raw" "'" "$(printf '%s\n' "$OUT" | text_cells 9)"
# A brand is a cell of the list: the registry's brand as the host gave it.
printf 'session S1\nmsg info S1 Content x\n' |
    "$TRACECTL" record --trace-dir "$CASE_DIR/b" --brand '=HYPERLINK("x")' --pattern brand%V \
        --internal-name b --vin VF1B - >/dev/null
run catalog add --db "$WORK/c.db" "$CASE_DIR/b"
run catalog list --db "$WORK/c.db" -o csv
expect_contains "list: a brand that is a formula" "'=HYPERLINK" "$OUT"
run catalog list --db "$WORK/c.db" -o csv --csv-raw
expect_lacks "list raw" "'=HYPERLINK" "$OUT"
end

begin "diff and the catalogue's table: C1 controls escaped like follow's"
other="$(trace_with "$WORK/other" "${FORMULAS[@]}" "plain words" "csi ${CSI}32m green")"
run diff "$TRACE" "$other"
expect_eq "different" 1 "$RC"
expect_lacks "no raw CSI" "$CSI" "$OUT"
expect_contains "escaped" 'csi \u009b32m green' "$OUT"
run catalog search --db "$WORK/c.db" red
expect_eq "found" 0 "$RC"
expect_eq "no error" "" "$ERR"
expect_lacks "table: no raw CSI" "$CSI" "$OUT"
expect_contains "table: escaped" 'csi \u009b31m red' "$OUT"
end

finish exported-text
