# The harness of the script tests of tracectl: a scratch directory, the checks, running the real
# binary, and cases counted. Sourced by a test with its two arguments, the source and binary
# directories:   source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
SOURCE_DIR="$1"
BINARY_DIR="$2"
TRACECTL="$BINARY_DIR/tools/tracectl"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The built-in configuration's private directories are made here, so that a test can see that
# none is left behind.
export TMPDIR="$WORK/tmp"
# Nothing a test runs writes the user's own data directory (the catalogue's default place).
export XDG_DATA_HOME="$WORK/data"
mkdir -p "$TMPDIR"
# No default of the user running the tests applies: an empty configuration file of their own
# (which keeps /etc/tracectl.conf out too), and none of tracectl's variables.
export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_CONFIG_HOME/tracectl"
: >"$XDG_CONFIG_HOME/tracectl/config"
unset TRACECTL_CATALOG TRACECTL_KEY_FILE TRACECTL_OUTPUT TRACECTL_COLOR

passed=0
failed=0
CASE=""
CASE_FAILED=0
CASE_DIR="$WORK"
# Set to 1 by a test whose cases must leave nothing in $TMPDIR.
CHECK_TMPDIR=0

fail() {
    echo "FAIL [$CASE]: $*" >&2
    CASE_FAILED=1
}

expect_eq() { # what, expected, actual
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

expect_contains() { # what, needle, haystack
    case "$3" in
    *"$2"*) ;;
    *) fail "$1: [$2] not in [$3]" ;;
    esac
}

expect_lacks() { # what, needle, haystack
    case "$3" in
    *"$2"*) fail "$1: [$2] unexpectedly in [$3]" ;;
    esac
}

expect_well_formed() {
    xmllint --noout --huge "$1" 2>/dev/null || fail "$1 is not well-formed XML"
}

# Runs tracectl; leaves its exit code in RC, its outputs in OUT and ERR.
run() {
    "$TRACECTL" "$@" >"$CASE_DIR/out" 2>"$CASE_DIR/err"
    RC=$?
    OUT="$(cat "$CASE_DIR/out")"
    ERR="$(cat "$CASE_DIR/err")"
}

# The same with a script on standard input.
run_stdin() { # script text, arguments...
    local script="$1"
    shift
    printf '%s' "$script" | "$TRACECTL" "$@" >"$CASE_DIR/out" 2>"$CASE_DIR/err"
    RC=$?
    OUT="$(cat "$CASE_DIR/out")"
    ERR="$(cat "$CASE_DIR/err")"
}

# A case written inline: begin NAME, its checks, end.
begin() {
    CASE="$1"
    CASE_FAILED=0
    CASE_DIR="$WORK/case-$((passed + failed))"
    mkdir -p "$CASE_DIR"
}

end() {
    if [ "$CHECK_TMPDIR" -eq 1 ] && [ -n "$(ls -A "$TMPDIR")" ]; then
        fail "left in the temporary directory: $(ls -A "$TMPDIR")"
        rm -rf "${TMPDIR:?}"/*
    fi
    if [ "$CASE_FAILED" -eq 0 ]; then
        passed=$((passed + 1))
        echo "ok $CASE"
    else
        failed=$((failed + 1))
    fi
}

# A case written as a function, run in a directory of its own.
run_case() {
    begin "$1"
    CASE_DIR="$WORK/$1"
    mkdir -p "$CASE_DIR"
    cd "$CASE_DIR" || exit 1
    "$1"
    end
}

# The last line of a test: the counts, and its exit code.
finish() { # [label]
    echo "${1:+$1: }$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
