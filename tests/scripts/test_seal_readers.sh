#!/usr/bin/env bash
# Every reader that deciphers checks the seal the same way, through the real binary, on tampered
# copies of a sealed trace that record wrote: a changed VIN in the header, a level changed,
# another trace's records and seal under the trace's header, a sealed record removed, records
# hidden in a comment of the document type declaration. A clear record forged into a sealed
# trace is read, counted and never shown as sealed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
unset TRACECTL_KEY_FILE TRACECTL_CATALOG

SCRIPT=$'session S1\nmsg info S1 Content first words\nmsg warn S1 Content second words\nalert hot engine\nmsg info S1 Content fourth words\n'

record_vehicle() { # dir vin [script]
    printf '%s' "${3:-$SCRIPT}" | "$TRACECTL" record --trace-dir "$1" --encipher --pattern trace \
        --header-start '<S/>' --header-end "<E vin=\"$2\"/>" >/dev/null \
        || fail "recording into $1 failed"
}
# The line of the first record, and of the closing seal.
first_record_line() { grep -n '^<Record ' "$1" | head -n 1 | cut -d: -f1; }
# The subcommands that decipher, each on the trace FILE.
deciphering_commands() { # file
    printf '%s\n' "decipher $1 out.xml" "view --decipher $1 -o page.html" "export $1" \
        "diff $1 $1" "catalog add --db c.db $1"
}

# The untouched trace reads everywhere; each tampered copy is a broken seal everywhere (exit 5),
# the message naming what broke.
case_tampered_copies_are_broken_everywhere() {
    record_vehicle a VF1AAAAAAAAAAAAAA
    record_vehicle b VF1BBBBBBBBBBBBBB $'session S1\nmsg info S1 Content other first\nmsg warn S1 Content other second\nalert other hot\nmsg info S1 Content other fourth\n'
    local first
    first=$(first_record_line a/trace.xml)
    sed 's/VF1AAAAAAAAAAAAAA/VF1CCCCCCCCCCCCCC/' a/trace.xml >vin.xml
    sed '0,/level="WARN" logger="Content"/s//level="DEBUG" logger="Content"/' a/trace.xml >level.xml
    { head -n $((first - 1)) a/trace.xml; tail -n +"$(first_record_line b/trace.xml)" b/trace.xml; } >swapped.xml
    sed "$((first + 1))d" a/trace.xml >removed.xml
    # Records 1 and 2 inside a comment of the internal subset, the root and header again after.
    { sed -n 1p a/trace.xml; echo '<!DOCTYPE RTExecLog [<!-- ]>'
      sed -n "3,$((first + 1))p" a/trace.xml; echo '-->]>'
      sed -n "3,$((first - 1))p;$((first + 2)),\$p" a/trace.xml; } >comment.xml
    cmp -s vin.xml a/trace.xml && fail "the VIN was not changed"
    cmp -s level.xml a/trace.xml && fail "the level was not changed"
    xmllint --noout comment.xml 2>/dev/null || fail "the commented copy is not well-formed"

    local arguments
    while read -r arguments; do
        # shellcheck disable=SC2086
        run $arguments
        expect_eq "[$arguments] exit code" 0 "$RC"
    done < <(deciphering_commands a/trace.xml)

    local -a cases=(
        "vin.xml|the header records are not the ones the trace was sealed with"
        "level.xml|record 2 was sealed at level WARN, the trace gives DEBUG"
        "swapped.xml|the header records are not the ones the trace was sealed with"
        "removed.xml|record 2 of the trace missing"
        "comment.xml|record 1 to 2 of the trace missing"
    )
    local entry file message
    for entry in "${cases[@]}"; do
        file="${entry%%|*}"
        message="${entry#*|}"
        while read -r arguments; do
            rm -f c.db
            # shellcheck disable=SC2086
            run $arguments
            expect_eq "[$arguments] exit code" 5 "$RC"
            expect_contains "[$arguments] message" "seal is broken: $message" "$ERR"
        done < <(deciphering_commands "$file")
    done
}

# A clear record forged into a sealed trace stays readable, but decipher counts it and the page
# does not mark it as sealed.
case_forged_clear_record_is_told() {
    record_vehicle a VF1AAAAAAAAAAAAAA
    local first
    first=$(first_record_line a/trace.xml)
    sed "${first}i <Record time=\"2026-01-01 00:00:00.000\" level=\"WARN\" logger=\"Content\"><Fault code=\"P0420\">FORGED</Fault></Record>" \
        a/trace.xml >forged.xml
    run decipher a/trace.xml whole.xml
    expect_eq "untouched exit code" 0 "$RC"
    expect_eq "untouched stderr" "" "$ERR"
    run decipher forged.xml clear.xml
    expect_eq "forged exit code" 0 "$RC"
    expect_contains "forged counted" "1 clear record, which the seal does not vouch for" "$ERR"
    expect_contains "forged kept" "FORGED" "$(cat clear.xml)"

    # The page tells, row by row, what the seal vouches for: the forged row is clear, a row
    # given another level is rejected, the others sealed.
    run view --decipher forged.xml -o forged.html
    expect_eq "forged page exit code" 0 "$RC"
    expect_eq "forged page marks" '"seal":"cssss"' "$(grep -o '"seal":"[a-z]*"' forged.html)"
    sed '0,/level="WARN" logger="Content"/s//level="DEBUG" logger="Content"/' a/trace.xml >level.xml
    run view --decipher level.xml -o level.html
    expect_eq "re-levelled page exit code" 5 "$RC"
    expect_eq "re-levelled page marks" '"seal":"srss"' "$(grep -o '"seal":"[a-z]*"' level.html)"
    run view --decipher whole.xml -o clear.html
    expect_eq "clear trace page has no marks" "" "$(grep -o '"seal":' clear.html)"
}

# Records hidden in a comment of the internal subset are no records of the clear output either:
# decipher and the page leave them enciphered inside the comment, as XML reads them. A quoted
# literal and an instruction in the subset that hold "]>" do not end it either (view refuses an
# entity declaration outright, exit 3).
case_records_in_the_internal_subset_stay_hidden() {
    record_vehicle a VF1AAAAAAAAAAAAAA
    local first entry variant view_code
    first=$(first_record_line a/trace.xml)
    for entry in '<!-- ]>|-->|5' "<!ENTITY hide ']>|'>|3" '<?hide ]>|?>|5'; do
        view_code="${entry##*|}"
        variant="${entry%|*}"
        { sed -n 1p a/trace.xml; echo "<!DOCTYPE RTExecLog [${variant%%|*}"
          sed -n "3,$((first + 1))p" a/trace.xml; echo "${variant#*|}]>"
          sed -n "3,$((first - 1))p;$((first + 2)),\$p" a/trace.xml; } >hidden.xml
        xmllint --noout hidden.xml 2>/dev/null || fail "[$variant] the tampered copy is not well-formed"
        run decipher hidden.xml clear.xml
        expect_eq "[$variant] decipher exit code" 5 "$RC"
        expect_contains "[$variant] message" "record 1 to 2 of the trace missing" "$ERR"
        expect_well_formed clear.xml
        expect_lacks "[$variant] clear output" "first words" "$(cat clear.xml)"
        expect_lacks "[$variant] clear output" "second words" "$(cat clear.xml)"
        expect_contains "[$variant] clear output" "fourth words" "$(cat clear.xml)"
        expect_eq "[$variant] records XML sees" 2 "$(xmllint --xpath 'count(/RTExecLog/Record)' clear.xml)"
        run view --decipher hidden.xml -o page.html
        expect_eq "[$variant] view exit code" "$view_code" "$RC"
        [ "$view_code" = 3 ] && continue
        expect_lacks "[$variant] page" "first words" "$(cat page.html)"
        expect_contains "[$variant] page" "fourth words" "$(cat page.html)"
    done
}

# A sealed trace that stops being XML before its first record: the seal check sees no record,
# yet decipher would hand its records out in clear. Nothing vouches for them: a broken seal.
case_sealed_records_xml_never_reads() {
    record_vehicle a VF1AAAAAAAAAAAAAA
    local first
    first=$(first_record_line a/trace.xml)
    { head -n $((first - 1)) a/trace.xml; echo '<x a="1" a="2"/>'; tail -n +"$first" a/trace.xml; } >early.xml
    run decipher early.xml clear.xml
    expect_eq "decipher exit code" 5 "$RC"
    expect_contains "message" "sealed records were deciphered, but XML does not read them" "$ERR"
    run view --decipher early.xml --output-file page.html
    expect_eq "view exit code" 5 "$RC"
    run decipher a/trace.xml clear.xml
    expect_eq "the untouched trace" 0 "$RC"
}

for test_case in case_tampered_copies_are_broken_everywhere case_forged_clear_record_is_told \
    case_records_in_the_internal_subset_stay_hidden case_sealed_records_xml_never_reads; do
    run_case "$test_case"
done

finish "seal readers"
