#!/usr/bin/env bash
# The defaults a user sets once, through the real binary: the configuration file, the
# environment variables, and the command line over both; a hostile or broken file.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"

CONFIG="$XDG_CONFIG_HOME/tracectl/config"

# One enciphered trace of two records and a fault, in traces/ of the case's directory.
record_trace() {
    printf 'session S1\nxml warn S1 Content <Fault session="S1" code="P0301">misfire</Fault>\n' |
        "$TRACECTL" record --trace-dir traces --keep inf --encipher - >/dev/null
    TRACE="$(ls traces/*.xml | grep -v registry | head -n 1)"
}

configure() { # lines of the configuration file
    printf '%s\n' "$@" >"$CONFIG"
}

case_catalogue_and_format_from_the_file() {
    record_trace
    configure "# the desk's catalogue" "catalog = $CASE_DIR/desk.db" "" "  output=csv  "
    run catalog add "$TRACE"
    expect_eq "add exit code" 0 "$RC"
    expect_eq "the configured catalogue" yes "$([ -f "$CASE_DIR/desk.db" ] && echo yes)"
    expect_eq "not the one beside the trace" no "$([ -e traces/catalog.db ] && echo yes || echo no)"
    run catalog search misfire
    expect_eq "search exit code" 0 "$RC"
    expect_contains "the configured format" "trace,vin,record,header" "$OUT"
    TRACECTL_OUTPUT=jsonl run catalog search misfire
    expect_contains "the environment over the file" '"text":"misfire"' "$OUT"
    TRACECTL_OUTPUT=jsonl run catalog search misfire -o table
    expect_contains "the command line over both" "TRACE" "$(head -n 1 <<<"$OUT")"
    TRACECTL_CATALOG="$CASE_DIR/other.db" run catalog search misfire
    expect_eq "the environment's catalogue" 2 "$RC"
    expect_contains "named" "other.db" "$ERR"
    TRACECTL_CATALOG="$CASE_DIR/other.db" run catalog search misfire --db "$CASE_DIR/desk.db"
    expect_eq "--db over the environment" 0 "$RC"
    run export "$TRACE"
    expect_eq "export takes csv too" "trace,record,header" "$(head -n 1 <<<"$OUT" | cut -d, -f1-3)"
    expect_eq "quietly" "" "$ERR"
}

case_a_format_a_command_does_not_write() {
    record_trace
    configure "output = table"
    run export "$TRACE"
    expect_eq "exit code" 0 "$RC"
    expect_contains "its own default" '"header":true' "$OUT"
    expect_contains "and says so" "$CONFIG:1: 'table' not used by export" "$ERR"
    TRACECTL_OUTPUT=xml run export -o csv "$TRACE"
    expect_eq "not used when the command line gives one" "" "$ERR"
}

case_key_file() {
    record_trace
    printf '%064d\n' 7 >other.key
    chmod 600 other.key
    configure "key-file = $CASE_DIR/other.key"
    run export "$TRACE"
    expect_eq "the configured key: another key than the trace's" 3 "$RC"
    expect_contains "said so" "was enciphered with key" "$ERR"
    run decipher "$TRACE" out.xml
    expect_eq "decipher with the configured key: another key" 3 "$RC"
    local build_key="$BINARY_DIR/generated/tracemanager.key"
    if [ -f "$build_key" ]; then
        TRACECTL_KEY_FILE="$build_key" run export "$TRACE"
        expect_eq "the environment's key over the file's" "" "$ERR"
        expect_contains "deciphered" '"code":"P0301"' "$OUT"
        TRACECTL_KEY_FILE="$CASE_DIR/other.key" run diff --key-file "$build_key" "$TRACE" "$TRACE"
        expect_eq "--key-file over the environment" "0 " "$RC $ERR"
    fi
    mkdir -p home
    printf 'key-file = ~/missing.key\n' >"$CONFIG"
    HOME="$CASE_DIR/home" run export "$TRACE"
    expect_eq "a key file that is not there is an error once used" 2 "$RC"
    expect_contains "the path from the home directory" "$CASE_DIR/home/missing.key" "$ERR"
}

case_bad_lines_are_reported_and_left_out() {
    record_trace
    configure "output = csv" "just words" "colour = never" "catalog =" "catalog = $CASE_DIR/c.db"
    run catalog add "$TRACE"
    expect_eq "exit code" 0 "$RC"
    expect_contains "no KEY = VALUE" "$CONFIG:2: not a KEY = VALUE line" "$ERR"
    expect_contains "unknown key" "$CONFIG:3: unknown key 'colour'" "$ERR"
    expect_contains "empty value" "$CONFIG:4: no value for 'catalog'" "$ERR"
    expect_eq "the good lines apply" yes "$([ -f c.db ] && echo yes)"
    run registry list traces/registry.xml
    expect_eq "a command that takes no default does not read the file" "" "$ERR"
}

case_hostile_files() {
    record_trace
    rm -f "$CONFIG"
    mkfifo "$CONFIG"
    timeout 10 "$TRACECTL" export "$TRACE" >out 2>err
    expect_eq "a FIFO: not waited for" 0 "$?"
    expect_contains "said so" "not a regular file" "$(cat err)"
    rm -f "$CONFIG"
    mkdir "$CONFIG"
    run export "$TRACE"
    expect_eq "a directory" "0" "$RC"
    expect_contains "said so" "not a regular file" "$ERR"
    rmdir "$CONFIG"
    { printf 'output = csv\n'; head -c 70000 /dev/zero | tr '\0' '#'; } >"$CONFIG"
    run export "$TRACE"
    expect_contains "too large: not read" "larger than 64 KiB" "$ERR"
    expect_contains "nothing of it used" '"header":true' "$OUT"
    printf 'output = csv\n\0\0\0 = x\n\377\376 = jsonl\n' >"$CONFIG"
    run export "$TRACE"
    expect_eq "binary lines are bad lines" 0 "$RC"
    expect_contains "line 2" "$CONFIG:2:" "$ERR"
    expect_contains "line 3" "$CONFIG:3:" "$ERR"
    expect_contains "line 1 still applies" "trace,record" "$OUT"
}

case_the_user_file_and_the_relative_variable() {
    record_trace
    # A relative XDG_CONFIG_HOME is ignored: the file under $HOME/.config is the user's.
    mkdir -p home/.config/tracectl rel/tracectl
    printf 'output = csv\n' >home/.config/tracectl/config
    printf 'output = nonsense\n' >rel/tracectl/config
    HOME="$CASE_DIR/home" XDG_CONFIG_HOME=rel run export "$TRACE"
    expect_contains "from \$HOME/.config" "trace,record" "$OUT"
    expect_eq "quietly" "" "$ERR"
}

for c in case_catalogue_and_format_from_the_file case_a_format_a_command_does_not_write \
    case_key_file case_bad_lines_are_reported_and_left_out case_hostile_files \
    case_the_user_file_and_the_relative_variable; do
    run_case "$c"
done
finish defaults
