# The scaffolding of the script tests that keep tracectl running in the background while they
# drive it: a scratch directory, every background process ended and the directory removed on
# exit, a check that stops the test, and a bounded wait for a line. Sourced by the test:
#   source "$(dirname "${BASH_SOURCE[0]}")/lib/background.sh"
WORK="$(mktemp -d)"
# The test adds the process id of everything it starts in the background.
PIDS=()
cleanup() {
    # A pipe the test holds open on descriptor 3 is closed first, so that its reader ends.
    exec 3>&- 2>/dev/null || true
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits at most SECONDS (default 3, room for a sanitizer build on a busy machine) for a line
# holding TEXT in FILE.
within() { # file text [seconds]
    local tries=$(( ${3:-3} * 20 ))
    for ((i = 0; i < tries; i++)); do
        grep -qF -- "$2" "$1" && return 0
        sleep 0.05
    done
    return 1
}
