#!/usr/bin/env bash
# tracectl decipher through its real binary on sealed traces and on every fault a reader must
# tell apart: records swapped, repeated, dropped or added, a cut tail, another key, a damaged
# token, clear text that mentions a tag, an enciphered record that is not well-formed; key files;
# and traces of log4cxx's XMLLayout read back by namespace-aware parsers.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
unset TRACECTL_KEY_FILE

# Sanitizer builds need far more address space: the memory cases are left out for them.
sanitized_build() {
    grep -q '^TRACEMANAGER_SANITIZE:BOOL=ON' "$BINARY_DIR/CMakeCache.txt" 2>/dev/null
}

# big/trace.xml: a sealed trace of 100,000 records (28 MB).
record_big_sealed_trace() {
    awk 'BEGIN { print "session S1"; for (i = 1; i <= 100000; i++) printf "msg info S1 Content Step %d & checked\n", i }' \
        >big.trace
    "$TRACECTL" record --encipher --trace-dir big --pattern trace big.trace >/dev/null \
        || fail "recording the large trace failed"
}

# The address space (KiB) tracectl needs to start, its shared libraries: a memory limit is that
# and a margin for the work, so that what the work itself takes is what is bounded.
startup_address_space() {
    local base=20000
    while [ "$base" -lt 1000000 ] && ! (ulimit -v "$base"; "$TRACECTL" --version >/dev/null 2>&1); do
        base=$((base + 5000))
    done
    echo "$base"
}

FIXED=(--pattern trace --header-start '<S/>' --header-end '<E/>')
SCRIPT=$'session S1\nmsg info S1 Content first\nmsg info S1 Content second\nmsg warn S1 Content third\nalert fourth\nmsg debug S1 Content fifth\n'

# Records a sealed trace of SCRIPT into DIR/trace.xml.
record_sealed() { # dir
    printf '%s' "$SCRIPT" | "$TRACECTL" record --trace-dir "$1" --encipher "${FIXED[@]}" >/dev/null \
        || fail "recording the sealed trace failed"
}
# The line numbers of the enciphered records.
record_lines() {
    grep -n '>VX3:' "$1" | cut -d: -f1
}
# Swaps lines A and B of a file into another.
swap_lines() { # in, a, b, out
    awk -v a="$2" -v b="$3" '{ l[NR] = $0 } END { t = l[a]; l[a] = l[b]; l[b] = t; for (i = 1; i <= NR; i++) print l[i] }' "$1" >"$4"
}

# A sealed trace deciphers whole: exit 0, the clear trace without its closing seal.
case_sealed_trace_reads_whole() {
    record_sealed secret
    printf '%s' "$SCRIPT" | "$TRACECTL" record --trace-dir clear "${FIXED[@]}" >/dev/null
    expect_contains "closing seal" "<?vaultix-seal VX3:" "$(cat secret/trace.xml)"
    expect_eq "enciphered records" 5 "$(record_lines secret/trace.xml | wc -l)"
    run decipher secret/trace.xml back.xml
    expect_eq "exit code" 0 "$RC"
    expect_eq "stderr" "" "$ERR"
    cmp -s <(sed -E 's/time="[^"]*"//' back.xml) <(sed -E 's/time="[^"]*"//' clear/trace.xml) \
        || fail "deciphered trace differs from the clear one"
    expect_eq "mode of the clear trace" 600 "$(stat -c %a back.xml)"
}

# Each fault of the sequence: exit 5, the first record concerned named, the clear trace written.
case_sequence_faults() {
    record_sealed secret
    record_sealed other
    local lines r1 r2 r3 r5 last
    mapfile -t lines < <(record_lines secret/trace.xml)
    r1=${lines[0]} r2=${lines[1]} r3=${lines[2]} r5=${lines[4]}
    last=$(wc -l <secret/trace.xml)

    swap_lines secret/trace.xml "$r2" "$r3" swapped.xml
    sed "${r2}p" secret/trace.xml >duplicated.xml
    sed "${r3}d" secret/trace.xml >dropped.xml
    sed "${r2}r /dev/stdin" secret/trace.xml <<<"$(sed -n "${r1}p" other/trace.xml)" >added.xml
    head -n "$r3" secret/trace.xml >cut.xml
    sed "${r5}d" secret/trace.xml >last-dropped.xml
    grep -v 'vaultix-seal' secret/trace.xml >unclosed.xml
    local -a cases=(
        "swapped.xml|record 2 is record 3 of the trace, where record 2 was expected: reordered"
        "duplicated.xml|record 3 repeats record 2 of the trace: duplicated"
        "dropped.xml|record 3 of the trace missing before record 3: missing"
        "added.xml|record 3 belongs to another trace: added"
        "cut.xml|the trace is cut after record 3: its closing seal is missing"
        "unclosed.xml|the trace is cut after record 5: its closing seal is missing"
        "last-dropped.xml|the trace is cut: record 5 of its 5 sealed records is missing at its end"
    )
    local entry file message
    for entry in "${cases[@]}"; do
        file="${entry%%|*}"
        message="${entry#*|}"
        run decipher "$file" "clear-$file"
        expect_eq "$file exit code" 5 "$RC"
        expect_contains "$file message" "the seal is broken: $message" "$ERR"
        [ -f "clear-$file" ] || fail "$file: no clear trace written"
    done
    [ "$last" -gt "$r5" ] || fail "the closing seal is not after the records"
}

# Another key, a damaged token: each told apart, nothing written.
case_keys_and_damage() {
    record_sealed secret
    local build
    build="$("$TRACECTL" --version | sed -n 's/^cipher key fingerprint: \([0-9a-f]\{8\}\) (built in)$/\1/p')"
    [ -n "$build" ] || fail "--version shows no key fingerprint"
    printf '%s\n' 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff >other.key
    chmod 600 other.key
    run decipher --key-file other.key secret/trace.xml out.xml
    expect_eq "foreign key exit code" 3 "$RC"
    expect_contains "foreign key" "was enciphered with key $build, the key of other.key is " "$ERR"
    expect_lacks "foreign key" "00112233445566778899" "$ERR"
    [ ! -e out.xml ] || fail "a foreign key wrote out.xml"
    TRACECTL_KEY_FILE=other.key run decipher secret/trace.xml out.xml
    expect_eq "key file from the environment" 3 "$RC"
    # The key a build generates for itself is a key file tracectl takes.
    local generated="$BINARY_DIR/generated/tracemanager.key"
    if [ -f "$generated" ]; then
        run decipher --key-file "$generated" secret/trace.xml out.xml
        expect_eq "the build's own key file" 0 "$RC"
        rm -f out.xml
    fi

    local line
    line=$(record_lines secret/trace.xml | sed -n 2p)
    # One character of the ciphertext changed, far from the head.
    sed -E "${line}{s/(>VX3:.{60})A/\1B/;t;s/(>VX3:.{60})./\1A/}" secret/trace.xml >damaged.xml
    cmp -s damaged.xml secret/trace.xml && fail "the damage did not change the trace"
    run decipher damaged.xml out.xml
    expect_eq "damaged exit code" 4 "$RC"
    expect_contains "damaged" "the record at line $line is damaged" "$ERR"
    expect_lacks "damaged" "another key" "$ERR"
    [ ! -e out.xml ] || fail "a damaged token wrote out.xml"

    # The key file is a secret: refused when others may read it, or when it holds no key.
    chmod 644 other.key
    run decipher --key-file other.key secret/trace.xml out.xml
    expect_eq "readable key file exit code" 2 "$RC"
    expect_contains "readable key file" "open to other users (mode 0644)" "$ERR"
    printf 'not a key\n' >bad.key
    chmod 600 bad.key
    run decipher --key-file bad.key secret/trace.xml out.xml
    expect_eq "bad key file exit code" 2 "$RC"
    run decipher --key-file missing.key secret/trace.xml out.xml
    expect_eq "missing key file exit code" 2 "$RC"

    # A key given at run time enciphers and deciphers what the build's key cannot read.
    chmod 600 other.key
    printf '<t>fleet</t>\n' >plain.xml
    run encipher --key-file other.key plain.xml envelope.xml
    expect_eq "encipher with a key file" 0 "$RC"
    run decipher --key-file other.key envelope.xml back.xml
    expect_eq "decipher with the same key file" 0 "$RC"
    cmp -s plain.xml back.xml || fail "the envelope does not give its file back"
    run decipher envelope.xml back2.xml
    expect_eq "envelope, build's key" 3 "$RC"
    expect_contains "envelope, build's key" "the envelope was enciphered with key " "$ERR"
}

# The messages of a page's records, one a line, from its data.
page_messages() { # page
    python3 - "$1" <<'PY'
import json, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
for part in re.findall(r'<script type="application/json" class="trace-records">(.*?)</script>',
                       page, re.S):
    for record in json.loads(part):
        print(record[4])
PY
}
# The note at the top of a page.
page_notice() { # page
    grep -o '<p class="notice" id="notice">[^<]*' "$1" | sed 's/^<p[^>]*>//'
}

# view --decipher reads the trace through the same sealed decipher: clear rows of a whole trace;
# decipher's exit code and a note naming the first record concerned for a broken sequence or a
# record that does not decipher, with what could be read on the page.
case_view_decipher() {
    record_sealed secret
    record_sealed other
    local lines r2 r3 build
    mapfile -t lines < <(record_lines secret/trace.xml)
    r2=${lines[1]} r3=${lines[2]}
    run view --decipher secret/trace.xml --output-file open.html
    expect_eq "sealed trace exit code" 0 "$RC"
    expect_eq "sealed trace stderr" "" "$ERR"
    expect_eq "sealed trace rows" "first second third fourth fifth" "$(page_messages open.html | tr '\n' ' ' | sed 's/ $//')"
    expect_eq "sealed trace notice" "" "$(page_notice open.html)"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "view --decipher left $(ls -A "$TMPDIR")"

    swap_lines secret/trace.xml "$r2" "$r3" swapped.xml
    head -n "$r3" secret/trace.xml >cut.xml
    local -a cases=(
        "swapped.xml|record 2 is record 3 of the trace, where record 2 was expected: reordered|first third second fourth fifth"
        "cut.xml|the trace is cut after record 3: its closing seal is missing|first second third"
    )
    local entry file message rows
    for entry in "${cases[@]}"; do
        IFS='|' read -r file message rows <<<"$entry"
        run view --decipher "$file" -o "$file.html"
        expect_eq "$file exit code" 5 "$RC"
        expect_contains "$file error" "the seal is broken: $message" "$ERR"
        expect_contains "$file notice" "seal is broken: $message" "$(page_notice "$file.html")"
        expect_eq "$file rows" "$rows" "$(page_messages "$file.html" | tr '\n' ' ' | sed 's/ $//')"
    done

    # Another key, from --key-file or the environment: both fingerprints named, exit 3.
    build="$("$TRACECTL" --version | sed -n 's/^cipher key fingerprint: \([0-9a-f]\{8\}\) (built in)$/\1/p')"
    printf '%s\n' 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff >other.key
    chmod 600 other.key
    run view --decipher --key-file other.key secret/trace.xml -o foreign.html
    expect_eq "foreign key exit code" 3 "$RC"
    expect_contains "foreign key" "the record at line ${lines[0]} was enciphered with key $build, the key of other.key is " "$ERR"
    grep -qE "enciphered with key $build, the key of other.key is [0-9a-f]{8} " <<<"$ERR" \
        || fail "foreign key: the key file's fingerprint is not named: $ERR"
    expect_lacks "foreign key" "00112233445566778899" "$ERR"
    expect_contains "foreign key notice" "enciphered with key $build" "$(page_notice foreign.html)"
    expect_eq "foreign key rows" "" "$(page_messages foreign.html)"
    TRACECTL_KEY_FILE=other.key run view --decipher secret/trace.xml -o foreign2.html
    expect_eq "key file from the environment" 3 "$RC"
    chmod 644 other.key
    run view --decipher --key-file other.key secret/trace.xml -o refused.html
    expect_eq "readable key file exit code" 2 "$RC"
    [ ! -e refused.html ] || fail "a key file that cannot be used gave a page"

    # A damaged record: the records before it, exit 4.
    sed -E "${r3}{s/(>VX3:.{60})A/\1B/;t;s/(>VX3:.{60})./\1A/}" secret/trace.xml >damaged.xml
    run view --decipher damaged.xml -o damaged.html
    expect_eq "damaged exit code" 4 "$RC"
    expect_contains "damaged notice" "the record at line $r3 is damaged" "$(page_notice damaged.html)"
    expect_eq "damaged rows" "first second" "$(page_messages damaged.html | tr '\n' ' ' | sed 's/ $//')"
    # An envelope is read whole, then shown.
    printf '%s' "$SCRIPT" | "$TRACECTL" record --trace-dir clear "${FIXED[@]}" >/dev/null
    run encipher clear/trace.xml envelope.xml
    run view --decipher envelope.xml -o envelope.html
    expect_eq "envelope exit code" 0 "$RC"
    expect_eq "envelope rows" "first second third fourth fifth" "$(page_messages envelope.html | tr '\n' ' ' | sed 's/ $//')"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "view --decipher left $(ls -A "$TMPDIR")"
}

# view --decipher streams the clear trace into the page, holding neither whole: 100,000
# records (28 MB) in an address space of what tracectl needs to start and 35 MB more. (Sanitizer
# builds need far more address space, so the case is left out for them.)
case_view_decipher_limited_memory() {
    sanitized_build && return
    record_big_sealed_trace
    (ulimit -v $(($(startup_address_space) + 35000)); "$TRACECTL" view --decipher big/trace.xml -o big.html 2>err.txt)
    expect_eq "exit code" 0 "$?"
    expect_eq "rows in clear" 100000 "$(page_messages big.html | grep -c '^Step [0-9]* & checked$')"
}

# Clear traces that mention a tag are copied unchanged; so are tags that are not whole records.
case_clear_text_mentions_tags() {
    printf 'session S1\nmsg info S1 Content the token VX1:abc stands here\nxml info S1 Content <Note>VX1: is just text</Note>\nxml info S1 Content <Note>VX2:AAAA and more</Note>\n' \
        | "$TRACECTL" record --trace-dir clear "${FIXED[@]}" >/dev/null
    run decipher clear/trace.xml back.xml
    expect_eq "exit code" 0 "$RC"
    expect_lacks "error" "key" "$ERR"
    cmp -s clear/trace.xml back.xml || fail "a clear trace is not copied unchanged"
}

# An enciphered record that is not well-formed comes out as the finalisation carries it.
case_not_well_formed_record() {
    printf 'session S1\nxml info S1 Content <Bad>a & b\nmsg info S1 Content fine\n' \
        | "$TRACECTL" record --trace-dir secret --encipher "${FIXED[@]}" >/dev/null
    run decipher secret/trace.xml back.xml
    expect_eq "exit code" 0 "$RC"
    expect_contains "warning" "1 deciphered record(s) not well-formed, carried as <Unparsed>" "$ERR"
    expect_well_formed back.xml
    expect_contains "carried record" "<Unparsed>&lt;Bad&gt;a &amp; b</Unparsed>" "$(cat back.xml)"
    expect_contains "good record" '<Message session="S1">fine</Message>' "$(cat back.xml)"
}

# log4cxx's XMLLayout: the root declares the log4j prefix; namespace-aware parsers read the
# trace, clear and deciphered.
case_xml_layout() {
    mkdir logs
    cat >xmllayout.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="HeaderFile" class="org.apache.log4j.FileAppender">
    <param name="File" value="$CASE_DIR/logs/EngineLog_Header.xml"/>
    <param name="Append" value="true"/>
    <param name="Encoding" value="UTF-8"/>
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%m%n"/></layout>
  </appender>
  <appender name="ContentFile" class="org.apache.log4j.FileAppender">
    <param name="File" value="$CASE_DIR/logs/EngineLog_Content.xml"/>
    <param name="Append" value="true"/>
    <param name="Encoding" value="UTF-8"/>
    <layout class="org.apache.log4j.xml.XMLLayout"><param name="LocationInfo" value="true"/></layout>
  </appender>
  <appender name="WrapperFile" class="org.apache.log4j.FileAppender">
    <param name="File" value="$CASE_DIR/logs/EngineLog_Wrapper.xml"/>
    <param name="Append" value="true"/>
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%m%n"/></layout>
  </appender>
  <logger name="Header" additivity="false"><level value="INFO"/><appender-ref ref="HeaderFile"/></logger>
  <logger name="Content" additivity="false"><level value="DEBUG"/><appender-ref ref="ContentFile"/></logger>
  <logger name="Content.Alert"><level value="WARN"/></logger>
  <logger name="TraceWrapper" additivity="false"><level value="INFO"/><appender-ref ref="WrapperFile"/></logger>
  <root><level value="OFF"/></root>
</log4j:configuration>
XML
    local script=$'session S1\nmsg info S1 Content one ]]> two\nalert hot\n'
    printf '%s' "$script" | "$TRACECTL" record --config xmllayout.xml --trace-dir clear "${FIXED[@]}" >/dev/null \
        || fail "recording with XMLLayout failed"
    printf '%s' "$script" | "$TRACECTL" record --config xmllayout.xml --trace-dir secret --encipher "${FIXED[@]}" >/dev/null \
        || fail "recording with XMLLayout, enciphered, failed"
    expect_contains "root" '<RTExecLog xmlns:log4j="http://jakarta.apache.org/log4j/">' "$(cat clear/trace.xml)"
    run decipher secret/trace.xml back.xml
    expect_eq "decipher exit code" 0 "$RC"
    local file
    for file in clear/trace.xml back.xml; do
        expect_well_formed "$file"
        # xmllint reports an undeclared prefix as a namespace error.
        [ -z "$(xmllint --noout "$file" 2>&1)" ] || fail "$file: namespace errors"
        if command -v python3 >/dev/null; then
            expect_eq "$file: events read by ElementTree" '2|<Message session="S1">one ]]&gt; two</Message>' "$(python3 -c '
import sys, xml.etree.ElementTree as ET
ns = "{http://jakarta.apache.org/log4j/}"
events = ET.parse(sys.argv[1]).getroot().findall(ns + "event")
print("%d|%s" % (len(events), events[0].find(ns + "message").text))' "$file" 2>&1)"
        fi
    done
}

# Inputs that are no trace: a message and exit code 66 (no input), never an endless read or an
# abort.
case_inputs_that_are_no_trace() {
    run decipher /dev/zero out.xml
    expect_eq "device exit code" 66 "$RC"
    expect_contains "device" "/dev/zero is not a regular file" "$ERR"
    run encipher /dev/zero out.xml
    expect_eq "device, encipher" 66 "$RC"
    run decipher missing.xml out.xml
    expect_eq "missing input" 66 "$RC"
    expect_contains "missing input" "cannot read missing.xml" "$ERR"
    head -c 100000 /dev/urandom >random.bin
    run decipher random.bin out.xml
    expect_eq "random bytes" 0 "$RC"
    cmp -s random.bin out.xml || fail "a file without tokens is not copied unchanged"
    # Long runs that look like tokens are read in linear time.
    { printf '<r><?vaultix-seal VX2:'; head -c 8000000 /dev/zero | tr '\0' A; printf '?>'
      printf '<![CDATA[VX2:'; head -c 8000000 /dev/zero | tr '\0' B; printf ']]></r>'; } >long.xml
    run decipher long.xml out.xml
    expect_contains "long seal" "the closing seal at line 1" "$ERR"
    run decipher random.bin no/such/dir/out.xml
    expect_eq "unwritable output" 1 "$RC"
    [ -z "$(ls out.xml.* 2>/dev/null)" ] || fail "a temporary file was left behind"
}

# With the address space limited to what tracectl needs to start and 35 MB more, a trace of
# 100,000 records (28 MB) deciphers, which holding the trace whole could not, and a token too
# large for that space is a message and exit code 1. (Sanitizer builds need far more address
# space, so the case is left out for them.)
case_limited_memory() {
    sanitized_build && return
    record_big_sealed_trace
    local limit=$(($(startup_address_space) + 35000))
    (ulimit -v "$limit"; "$TRACECTL" decipher big/trace.xml clear.xml 2>err.txt)
    expect_eq "limited memory exit code" 0 "$?"
    expect_eq "records in clear" 100000 "$(grep -c 'Step [0-9]* &amp; checked' clear.xml)"
    { printf '<r>VX2:'; head -c 16000000 /dev/zero | tr '\0' A; printf '</r>'; } >huge.xml
    (ulimit -v "$limit"; "$TRACECTL" decipher huge.xml out.xml 2>err.txt)
    expect_eq "out of memory exit code" 1 "$?"
    expect_contains "out of memory" "out of memory" "$(cat err.txt)"
}

for test_case in case_limited_memory case_inputs_that_are_no_trace case_sealed_trace_reads_whole case_sequence_faults case_keys_and_damage \
    case_view_decipher case_view_decipher_limited_memory case_clear_text_mentions_tags case_not_well_formed_record case_xml_layout; do
    run_case "$test_case"
done

finish
