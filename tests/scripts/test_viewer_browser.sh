#!/usr/bin/env bash
# The viewer page in a real browser: headless Chromium opens a page made by `tracectl view` from
# a file, applies the filter named in the address's fragment, and the rows that do not match are
# hidden; a screenshot of a filtered page is kept in the build directory.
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
    exit 0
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

# A finished trace: two header records, eight content records of two sessions and three levels,
# one alert and one enciphered record.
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
<Record time="2024-05-01 10:00:04.000" level="WARN" logger="Content.Alert"><Alert>Coolant temperature sensor out of range</Alert></Record>
<Record time="2024-05-01 10:00:05.000" level="INFO" logger="Content"><Message session="S2">Second ECU answered</Message></Record>
<Record time="2024-05-01 10:00:06.000" level="INFO" logger="Content">VX1:AAAAbbbbCCCCddddEEEE==</Record>
<Record time="2024-05-01 10:00:07.000" level="WARN" logger="Content"><Message session="S2">Fault U0100 pending</Message></Record>
<Record time="2024-05-01 10:00:08.000" level="INFO" logger="Content"><Message session="S1">Identification done</Message></Record>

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

# The rows (their numbers) that the page shows with the filter of FRAGMENT.
visible_rows() {
    chromium_run --dump-dom "file://$WORK/page.html$1" >"$WORK/dom.html" \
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
[ "$(options level)" = "all INFO DEBUG WARN" ] || fail "level choices: [$(options level)]"
[ "$(options session)" = "all S1 S2" ] || fail "session choices: [$(options session)]"
stats="$(xmllint --html --xpath "string(//p[@id='stats'])" "$WORK/dom.html" 2>/dev/null)"
[ "$stats" = "8 records, INFO 4, DEBUG 1, WARN 3" ] || fail "counts: [$stats]"

# fragment|visible rows
CASES=(
    "|1 2 3 4 5 6 7 8"
    "#level=WARN|3 4 7"
    "#session=S2|5 7"
    "#text=COOLANT|2 4"
    "#level=INFO&session=S1&text=identification|1 8"
    "#text=%3Cok%3E|1"
    "#text=enciphered|6"
    "#text=alert|4"
    "#level=ERROR|"
    "#session=S9|"
)
for entry in "${CASES[@]}"; do
    fragment="${entry%%|*}"
    expected="${entry#*|}"
    got="$(visible_rows "$fragment")"
    [ "$got" = "$expected" ] || fail "filter [$fragment]: rows [$got], expected [$expected]"
    count=0
    [ -z "$expected" ] || count="$(wc -w <<<"$expected")"
    [ "$(shown_text)" = "$count of 8 records shown" ] \
        || fail "filter [$fragment]: the page says [$(shown_text)]"
done

# The artefact: the page filtered on warnings, as a person would see it.
SHOT="$ARTIFACTS/viewer-filtered.png"
rm -f "$SHOT"
chromium_run --hide-scrollbars --window-size=1280,720 --screenshot="$SHOT" \
    "file://$WORK/page.html#level=WARN" >/dev/null \
    || { cat "$WORK/chromium.log" >&2; fail "Chromium could not take the screenshot"; }
[ "$(head -c 8 "$SHOT" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
    || fail "no PNG screenshot at $SHOT"
echo "screenshot: $SHOT"
echo "viewer browser ok"
