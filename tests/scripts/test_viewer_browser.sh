#!/usr/bin/env bash
# The viewer page in a real browser: headless Chromium opens a page made by `tracectl view` from
# a file, builds the rows, applies the filters named in the address's fragment (text, level,
# minimum level, session, logger, time range) and a click on the timeline; screenshots of pages
# of 100 and 100,000 records are kept in the build directory.
#
#   test_viewer_browser.sh SOURCE_DIR BINARY_DIR
#
# Chromium is Debian's package, installed here when missing and running as root; without it the
# test is skipped with a message.
set -euo pipefail
SOURCE_DIR="$1"
BINARY_DIR="$2"
TRACECTL="$BINARY_DIR/tools/tracectl"
ARTIFACTS="$BINARY_DIR/test-artifacts/viewer"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}

[ -x "$TRACECTL" ] || skip "tracectl is not built (TRACEMANAGER_BUILD_TOOLS=OFF)"
command -v xmllint >/dev/null || fail "xmllint (libxml2-utils) is needed to read the pages"

find_chromium() {
    command -v chromium || command -v chromium-browser || true
}
CHROMIUM="$(find_chromium)"
if [ -z "$CHROMIUM" ]; then
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
        skip "Chromium is not installed, and only root can install it (apt-get install chromium)"
    fi
    echo "Installing Debian's chromium package"
    export DEBIAN_FRONTEND=noninteractive
    apt_install() {
        apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends chromium \
            >"$ARTIFACTS.apt.log" 2>&1
    }
    mkdir -p "$(dirname "$ARTIFACTS")"
    apt_install || { apt-get -o DPkg::Lock::Timeout=300 update -q >/dev/null 2>&1 && apt_install; } \
        || skip "Chromium could not be installed (see $ARTIFACTS.apt.log)"
    CHROMIUM="$(find_chromium)"
    [ -n "$CHROMIUM" ] || skip "Chromium was installed but is not on the PATH"
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$ARTIFACTS"

# A finished trace: two header records, nine content records of two sessions and four levels,
# one alert (of session S1), one enciphered record and one the finalisation could not parse.
cat >"$WORK/trace.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >
<?xml-stylesheet type="text/xsl" href="EngineViewer.xsl"?>
<RTExecLog>
<TraceStart date="2024-05-01 10:00:00" utc="2024-05-01T08:00:00Z" timeZone="+02:00" tool="tracectl"/>
<TraceEnd utc="2024-05-01T08:05:00Z" brand="Make One" internalName="X12" vin="VF1ABCDEF01234567"/>

<Record time="2024-05-01 10:00:01.000" level="INFO" logger="Content"><Message session="S1">Identification started &lt;ok&gt;</Message></Record>
<Record time="2024-05-01 10:00:02.000" level="DEBUG" logger="Content.Engine"><Value name="coolant" unit="C">92</Value></Record>
<Record time="2024-05-01 10:00:03.000" level="WARN" logger="Content"><Message session="S1">Fault P0117 stored</Message></Record>
<Record time="2024-05-01 10:00:04.000" level="WARN" logger="Content.Alert"><Alert session="S1">Coolant temperature sensor out of range</Alert></Record>
<Record time="2024-05-01 10:00:05.000" level="INFO" logger="Content"><Message session="S2">Second ECU answered</Message></Record>
<Record time="2024-05-01 10:00:06.000" level="INFO" logger="Content">VX1:AAAAbbbbCCCCddddEEEE==</Record>
<Record time="2024-05-01 10:00:07.000" level="WARN" logger="Content"><Message session="S2">Fault U0100 pending</Message></Record>
<Record time="2024-05-01 10:00:08.000" level="INFO" logger="Content"><Message session="S1">Identification done</Message></Record>
<Record time="2024-05-01 10:00:09.000" level="ERROR" logger="Content"><Unparsed>&lt;Fault&gt;broken</Unparsed></Record>

</RTExecLog>
EOF
"$TRACECTL" view "$WORK/trace.xml" -o "$WORK/page.html" >/dev/null || fail "tracectl view failed"

# Each run in a fresh profile.
chromium_run() {
    local profile
    profile="$(mktemp -d "$WORK/profile.XXXXXX")"
    local flags=(--headless --disable-gpu --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --user-data-dir="$profile")
    if [ "$(id -u)" -eq 0 ]; then
        flags+=(--no-sandbox)
    fi
    timeout 120 "$CHROMIUM" "${flags[@]}" "$@" 2>"$WORK/chromium.log"
}

# The rows (their numbers) that the page (or PAGE) shows with the filter of FRAGMENT.
visible_rows() { # fragment [page]
    chromium_run --dump-dom "file://${2:-$WORK/page.html}$1" >"$WORK/dom.html" \
        || { cat "$WORK/chromium.log" >&2; fail "Chromium could not open the page"; }
    # xmllint fails on an empty node set: no visible row.
    { xmllint --html --xpath "//table[@id='records']/tbody/tr[not(@hidden)]/td[1]/text()" \
        "$WORK/dom.html" 2>/dev/null || true; } | tr '\n' ' ' | sed 's/ $//'
}
shown_text() {
    xmllint --html --xpath "string(//output[@id='shown'])" "$WORK/dom.html" 2>/dev/null
}

# The page gathers the filter's choices and the counts by level itself.
visible_rows "" >/dev/null
options() {
    xmllint --html --xpath "//select[@name='$1']/option/text()" "$WORK/dom.html" 2>/dev/null \
        | tr '\n' ' ' | sed 's/ $//'
}
[ "$(options level)" = "all INFO DEBUG WARN ERROR" ] || fail "level choices: [$(options level)]"
[ "$(options session)" = "all S1 S2" ] || fail "session choices: [$(options session)]"
[ "$(options logger)" = "all Content Content.Alert Content.Engine" ] \
    || fail "logger choices: [$(options logger)]"
stats="$(xmllint --html --xpath "string(//p[@id='stats'])" "$WORK/dom.html" 2>/dev/null)"
[ "$stats" = "9 records, INFO 4, DEBUG 1, WARN 3, ERROR 1" ] || fail "counts: [$stats]"
# The rows are built by the page: numbers, tags and the hint on the enciphered record.
row_text() { # number
    xmllint --html --xpath "string(//tbody/tr[td[1]='$1']/td[@class='m'])" "$WORK/dom.html" 2>/dev/null
}
[ "$(row_text 4)" = "ALERTCoolant temperature sensor out of range" ] || fail "row 4: [$(row_text 4)]"
[ "$(row_text 6)" = "ENCIPHEREDtracectl view --decipher shows it in clearVX1:AAAAbbbbCCCCddddEEEE==" ] \
    || fail "row 6: [$(row_text 6)]"
[ "$(row_text 9)" = "UNPARSED<Fault>broken" ] || fail "row 9: [$(row_text 9)]"
xmllint --html --xpath "//section[@id='timeline-box'][not(@hidden)]" "$WORK/dom.html" >/dev/null 2>&1 \
    || fail "no timeline"

# fragment|visible rows
CASES=(
    "|1 2 3 4 5 6 7 8 9"
    "#level=WARN|3 4 7"
    "#min=WARN|3 4 7 9"
    "#min=INFO&session=S1|1 3 4 8"
    "#session=S1|1 3 4 8"
    "#session=S2|5 7"
    "#logger=Content.Engine|2"
    "#logger=Content|1 2 3 4 5 6 7 8 9"
    "#from=2024-05-01%2010%3A00%3A03&to=2024-05-01%2010%3A00%3A05|3 4 5"
    "#from=2024-05-01%2010%3A00%3A08.5|9"
    "#to=2024-05-01%2010%3A00%3A01|1"
    "#text=COOLANT|2 4"
    "#level=INFO&session=S1&text=identification|1 8"
    "#text=%3Cok%3E|1"
    "#text=enciphered|6"
    "#text=alert|4"
    "#text=unparsed|9"
    "#level=FATAL|"
    "#session=S9|"
)
for entry in "${CASES[@]}"; do
    fragment="${entry%%|*}"
    expected="${entry#*|}"
    got="$(visible_rows "$fragment")"
    [ "$got" = "$expected" ] || fail "filter [$fragment]: rows [$got], expected [$expected]"
    count=0
    [ -z "$expected" ] || count="$(wc -w <<<"$expected")"
    [ "$(shown_text)" = "$count of 9 records shown" ] \
        || fail "filter [$fragment]: the page says [$(shown_text)]"
done

# A click on the timeline's slice of 10:00:04 shows the records of that slice. The page is
# driven by a script added to a copy of it.
sed 's|</body>|<script>(function () {\
  var canvas = document.getElementById("timeline"), r = canvas.getBoundingClientRect();\
  canvas.dispatchEvent(new MouseEvent("click", { clientX: r.left + r.width * 3000 / 8001, clientY: r.top + 30 }));\
  var f = document.getElementById("filter").elements;\
  document.body.setAttribute("data-range", f.from.value + "\|" + f.to.value);\
})();</script></body>|' "$WORK/page.html" >"$WORK/click.html"
[ "$(visible_rows "" "$WORK/click.html")" = 4 ] || fail "the click on the timeline: rows [$(visible_rows "" "$WORK/click.html")]"
range="$(xmllint --html --xpath "string(//body/@data-range)" "$WORK/dom.html" 2>/dev/null)"
case "$range" in
"2024-05-01 10:00:0"[34]*"|2024-05-01 10:00:04."*) ;;
*) fail "the click on the timeline set the range [$range]" ;;
esac

screenshot() { # page, fragment, name
    local shot="$ARTIFACTS/$3.png"
    rm -f "$shot"
    chromium_run --hide-scrollbars --window-size=1280,720 --screenshot="$shot" "file://$1$2" \
        >/dev/null || { cat "$WORK/chromium.log" >&2; fail "Chromium could not take $shot"; }
    [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
        || fail "no PNG screenshot at $shot"
    echo "screenshot: $shot"
}
screenshot "$WORK/page.html" "#min=WARN" viewer-filtered

# Generated traces of 100 and 100,000 records over an hour: mostly INFO and DEBUG, a burst of
# warnings and errors at two fifths, an alert every 5,000 records and at the burst, an
# enciphered record every 700 and an unparsed one every 20,000.
generate() { # records, file
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE RTExecLog SYSTEM "Trace.dtd" >\n'
        printf '<RTExecLog>\n<TraceStart date="2024-05-01 10:00:00" tool="test"/>\n'
        printf '<TraceEnd brand="Make One" internalName="X12" vin="VF1ABCDEF01234567"/>\n\n'
        awk -v n="$1" 'BEGIN {
            split("INFO DEBUG INFO DEBUG INFO", levels, " ")
            for (i = 1; i <= n; i++) {
                ms = int(i * 3600000 / n)
                time = sprintf("2024-05-01 %02d:%02d:%02d.%03d", 10 + int(ms / 3600000),
                               int(ms / 60000) % 60, int(ms / 1000) % 60, ms % 1000)
                burst = i > n * 0.4 && i < n * 0.43
                if (i % 5000 == 0 || (burst && i == int(n * 0.41))) {
                    printf "<Record time=\"%s\" level=\"WARN\" logger=\"Content.Alert\"><Alert session=\"S%d\">Coolant temperature %d out of range</Alert></Record>\n", time, i % 4 + 1, i
                } else if (i % 20000 == 10 || i == int(n * 0.8) + 1) {
                    printf "<Unparsed encoding=\"base64\">PEZhdWx0IGNvZGU9IlAwMTE3Ij5icm9rZW4=</Unparsed>\n"
                } else if (i % 700 == 0) {
                    printf "<Record time=\"%s\" level=\"INFO\" logger=\"Content\">VX1:fjXb1lMCNV82kb/PNRgycgAAAAAAAAAA8tBEfJMXi4/LPfmHytjd2XD0E+q5k5y7I96rmCvO4HjH==</Record>\n", time
                } else {
                    level = burst ? (i % 3 == 0 ? "ERROR" : "WARN") : levels[i % 5 + 1]
                    printf "<Record time=\"%s\" level=\"%s\" logger=\"Content.Engine\"><Message session=\"S%d\">Step %d: read block %d of ECU %d &amp; checked</Message></Record>\n", time, level, i % 4 + 1, i, i % 97, i % 7
                }
            }
        }'
        printf '\n</RTExecLog>'
    } >"$2"
}
for n in 100 100000; do
    generate "$n" "$WORK/trace-$n.xml"
    "$TRACECTL" view "$WORK/trace-$n.xml" -o "$WORK/page-$n.html" >/dev/null \
        || fail "tracectl view of $n records failed"
    chromium_run --dump-dom "file://$WORK/page-$n.html" >"$WORK/dom.html" \
        || fail "Chromium could not open the page of $n records"
    [ "$(xmllint --html --xpath "string(//output[@id='shown'])" "$WORK/dom.html" 2>/dev/null)" \
        = "$n of $n records shown" ] || fail "the page of $n records does not show them all"
    screenshot "$WORK/page-$n.html" "" "viewer-$n"
done
# The number column holds the largest number whole.
sed 's|</body>|<script>(function () {\
  var cell = document.querySelector("#records td.n");\
  document.body.setAttribute("data-number", cell.textContent + (cell.scrollWidth > cell.clientWidth ? " cut" : " whole"));\
})();</script></body>|' "$WORK/page-100000.html" >"$WORK/numbers.html"
chromium_run --dump-dom "file://$WORK/numbers.html#text=step%2099999%3A" >"$WORK/dom.html" \
    || fail "Chromium could not open the page of numbers"
number="$(xmllint --html --xpath "string(//body/@data-number)" "$WORK/dom.html" 2>/dev/null)"
[ "$number" = "99999 whole" ] || fail "the number column: [$number]"
screenshot "$WORK/page-100000.html" "#min=WARN&session=S2" "viewer-100000-warnings-S2"
echo "viewer browser ok"
