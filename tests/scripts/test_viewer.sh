#!/usr/bin/env bash
# tracectl view end to end: the example session recorded with the built-in configuration, in
# clear and enciphered, rendered, and its page read back: the header with libxml2's HTML parser
# (xmllint --html), the records from the page's data (python3's json); an installed tracectl
# needs nothing beside it to make a page, and applies the installed style sheet with --xsl.
#
#   test_viewer.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
SOURCE_DIR="$1"
BINARY_DIR="$2"
TRACECTL="$BINARY_DIR/tools/tracectl"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -x "$TRACECTL" ] || { echo "SKIP: tracectl is not built (TRACEMANAGER_BUILD_TOOLS=OFF)"; exit 77; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# XPath on a page; the HTML parser's complaints about HTML5 elements are not of interest.
html_xpath() { # page, expression
    xmllint --html --xpath "$2" "$1" 2>/dev/null || true
}
command -v python3 >/dev/null || fail "python3 is needed to read the pages' data"
# One line per record: its field $2 (t time, l level, s session, g logger, m text, x marks:
# 1 alert, 2 enciphered, 4 unparsed), from the page's data.
column() { # page, field
    python3 - "$1" "$2" <<'PY'
import json, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
names = json.loads(re.search(r'<script type="application/json" id="trace-names">(.*?)</script>',
                             page, re.S).group(1))
records = [record for part in
           re.findall(r'<script type="application/json" class="trace-records">(.*?)</script>',
                      page, re.S) for record in json.loads(part)]
position, table = {"t": (0, None), "l": (1, "levels"), "s": (2, "sessions"), "g": (3, "loggers"),
                   "m": (4, None), "x": (5, None)}[sys.argv[2]]
for record in records:
    value = record[position]
    if table is not None and isinstance(value, int):
        value = names[table][value]
    print(value)
PY
}
rows_marked() { # page, mark: how many records carry it
    column "$1" x | awk -v m="$2" 'BEGIN { n = 0 } { if (int($1 / m) % 2 == 1) n++ } END { print n }'
}

# The main job: the example session, as examples/demo.sh records it.
out="$(bash "$SOURCE_DIR/examples/demo.sh" "$BINARY_DIR" "$WORK/traces")" || fail "demo.sh failed"
TRACE="$(printf '%s\n' "$out" | sed -n 's/^Finished trace file: //p')"
[ -f "$TRACE" ] || fail "no finished trace file from demo.sh"
PAGE="${TRACE%.xml}.html"
[ "$("$TRACECTL" view "$TRACE")" = "$PAGE" ] || fail "tracectl view did not name $PAGE"
[ -f "$PAGE" ] || fail "no page beside the trace"

records="$(xmllint --xpath 'count(/*/Record)' "$TRACE")"
[ "$records" -gt 10 ] || fail "the finished trace holds $records wrapped records"
[ "$(column "$PAGE" t | wc -l)" = "$records" ] || fail "the page does not hold one row per record"
[ "$(column "$PAGE" l)" = "$(xmllint --xpath '/*/Record/@level' "$TRACE" | sed 's/.*="\(.*\)"/\1/')" ] \
    || fail "levels differ from the trace's"
[ "$(column "$PAGE" g)" = "$(xmllint --xpath '/*/Record/@logger' "$TRACE" | sed 's/.*="\(.*\)"/\1/')" ] \
    || fail "loggers differ from the trace's"
column "$PAGE" t | grep -qvxE '[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}' \
    && fail "a time is not yyyy-MM-dd HH:mm:ss.SSS: $(column "$PAGE" t | head -3)"
[ "$(column "$PAGE" m | head -1)" = 'Session opened on ECU "Engine" (address 0x7E0)' ] \
    || fail "first record: $(column "$PAGE" m | head -1)"
[ "$(column "$PAGE" s | grep . | sort -u | tr '\n' ' ')" = "S1 S2 " ] \
    || fail "sessions: $(column "$PAGE" s | grep . | sort -u | tr '\n' ' ')"
[ "$(paste <(column "$PAGE" m) <(column "$PAGE" s) | grep -m1 Fault | cut -f2)" = S1 ] \
    || fail "the session of an xml record is not shown"
alerts="$(paste <(column "$PAGE" x) <(column "$PAGE" s) <(column "$PAGE" m) | awk -F'\t' '$1 % 2 == 1 { print $2 ": " $3 }')"
[ "$alerts" = "S1: Coolant temperature 104.5 degC is above the limit of 100 degC" ] \
    || fail "alert rows: [$alerts]"
summary="$(html_xpath "$PAGE" "//div[@id='summary']/div/h3/text()" | tr '\n' ' ')"
[ "$summary" = "TraceStart TraceEnd " ] || fail "header summary: [$summary]"
[ "$(html_xpath "$PAGE" "string(//div[@id='summary']//tr[th='vin']/td)")" = VXX1AB2CD3E456789 ] \
    || fail "the header summary lacks the vin"

# The same session enciphered: every record marked, and in clear again with --decipher.
SECRET="$("$TRACECTL" record --trace-dir "$WORK/secret" --brand "Make One" --internal-name X98 \
    --vin VXX1AB2CD3E456789 --encipher "$SOURCE_DIR/examples/diagnostic-session.trace")" \
    || fail "recording with --encipher failed"
"$TRACECTL" view "$SECRET" -o "$WORK/secret.html" >/dev/null || fail "view of the enciphered trace"
[ "$(rows_marked "$WORK/secret.html" 2)" = "$records" ] \
    || fail "not every enciphered record is marked"
[ "$(rows_marked "$WORK/secret.html" 1)" = 1 ] \
    || fail "the enciphered alert is not marked as an alert"
grep -q 'Vehicle identification' "$WORK/secret.html" && fail "the enciphered page shows clear text"
"$TRACECTL" view --decipher "$SECRET" -o "$WORK/open.html" >/dev/null || fail "view --decipher"
[ "$(rows_marked "$WORK/open.html" 2)" = 0 ] || fail "deciphered records are still marked"
[ "$(column "$WORK/open.html" m)" = "$(column "$PAGE" m)" ] \
    || fail "the deciphered page shows other records than the clear one"
[ "$(column "$WORK/open.html" s)" = "$(column "$PAGE" s)" ] \
    || fail "the deciphered page shows other sessions than the clear one"

# An installed tracectl makes its page with nothing beside it, and applies the style sheet
# installed in its share/tracemanager when asked to. The binary is copied: its run path still
# finds the libraries.
mkdir -p "$WORK/prefix/bin" "$WORK/prefix/share/tracemanager"
cp "$TRACECTL" "$WORK/prefix/bin/tracectl"
"$WORK/prefix/bin/tracectl" view "$TRACE" -o "$WORK/installed.html" >/dev/null \
    || fail "the installed tracectl failed"
[ "$(column "$WORK/installed.html" m)" = "$(column "$PAGE" m)" ] \
    || fail "the installed tracectl's page differs"
cp "$SOURCE_DIR/config/EngineViewer.xsl" "$WORK/prefix/share/tracemanager/"
"$WORK/prefix/bin/tracectl" view --xsl "$WORK/prefix/share/tracemanager/EngineViewer.xsl" \
    "$TRACE" -o "$WORK/styled.html" >/dev/null || fail "view --xsl failed"
[ "$(html_xpath "$WORK/styled.html" "count(//table[@id='records']/tbody/tr)")" = "$records" ] \
    || fail "the style sheet's page does not show one row per record"

echo "viewer ok"
