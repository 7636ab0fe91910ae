#!/usr/bin/env bash
# tracectl view end to end: the example session recorded with the built-in configuration, in
# clear and enciphered, rendered and read back with libxml2's HTML parser (xmllint --html); and
# an installed tracectl finding the style sheet installed beside it before the source tree's.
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
[ -x "$TRACECTL" ] || { echo "SKIP: tracectl is not built (TRACEMANAGER_BUILD_TOOLS=OFF)"; exit 0; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# XPath on a page; the HTML parser's complaints about HTML5 elements are not of interest.
html_xpath() { # page, expression
    xmllint --html --xpath "$2" "$1" 2>/dev/null || true
}
# One line per record row: the text of its cells of class $2, markup removed.
column() { # page, class
    html_xpath "$1" "//table[@id='records']/tbody/tr/td[@class='$2']" | sed 's/<[^>]*>//g'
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
[ "$(html_xpath "$PAGE" "count(//table[@id='records']/tbody/tr)")" = "$records" ] \
    || fail "the page does not show one row per record"
[ "$(column "$PAGE" n)" = "$(seq 1 "$records")" ] || fail "rows are not numbered in order"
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
[ "$(html_xpath "$PAGE" "string(//tbody/tr[td[@class='m'][contains(., 'Fault')]][1]/td[@class='s'])")" = S1 ] \
    || fail "the session of an xml record is not shown"
alerts="$(html_xpath "$PAGE" "//tbody/tr[contains(@class, 'alert')]/td[@class='m']" | sed 's/<[^>]*>//g')"
[ "$alerts" = "ALERTCoolant temperature 104.5 degC is above the limit of 100 degC" ] \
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
[ "$(html_xpath "$WORK/secret.html" "count(//tbody/tr[contains(@class, 'enc')])")" = "$records" ] \
    || fail "not every enciphered record is marked"
[ "$(html_xpath "$WORK/secret.html" "count(//tbody/tr[contains(@class, 'alert')])")" = 1 ] \
    || fail "the enciphered alert is not marked as an alert"
grep -q 'Vehicle identification' "$WORK/secret.html" && fail "the enciphered page shows clear text"
"$TRACECTL" view --decipher "$SECRET" -o "$WORK/open.html" >/dev/null || fail "view --decipher"
[ "$(html_xpath "$WORK/open.html" "count(//tbody/tr[contains(@class, 'enc')])")" = 0 ] \
    || fail "deciphered records are still marked"
[ "$(column "$WORK/open.html" m)" = "$(column "$PAGE" m)" ] \
    || fail "the deciphered page shows other records than the clear one"
[ "$(column "$WORK/open.html" s)" = "$(column "$PAGE" s)" ] \
    || fail "the deciphered page shows other sessions than the clear one"

# An installed tracectl takes the style sheet of its share/tracemanager, and the source tree's
# only when that one is missing. The binary is copied: its run path still finds the libraries.
mkdir -p "$WORK/prefix/bin" "$WORK/prefix/share/tracemanager"
cp "$TRACECTL" "$WORK/prefix/bin/tracectl"
sed 's|<xsl:text>Trace</xsl:text>|<xsl:text>Installed trace</xsl:text>|' \
    "$SOURCE_DIR/config/EngineViewer.xsl" >"$WORK/prefix/share/tracemanager/EngineViewer.xsl"
"$WORK/prefix/bin/tracectl" view "$TRACE" -o "$WORK/installed.html" >/dev/null \
    || fail "the installed tracectl failed"
case "$(html_xpath "$WORK/installed.html" "string(//h1)")" in
"Installed trace "*) ;;
*) fail "the installed tracectl did not use the installed style sheet" ;;
esac
rm "$WORK/prefix/share/tracemanager/EngineViewer.xsl"
"$WORK/prefix/bin/tracectl" view "$TRACE" -o "$WORK/source.html" >/dev/null \
    || fail "without an installed style sheet, tracectl did not fall back to the source tree's"
case "$(html_xpath "$WORK/source.html" "string(//h1)")" in
"Trace "*) ;;
*) fail "the fallback page is not the source tree's" ;;
esac

echo "viewer ok"
