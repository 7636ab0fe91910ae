#!/usr/bin/env bash
# tracectl interrupted by SIGINT or SIGTERM while it deciphers a large sealed trace: the command
# ends by the signal and leaves none of its temporary files, and a temporary file that holds
# deciphered records is readable by its owner only while it exists.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
unset TRACECTL_KEY_FILE
CHECK_TMPDIR=1
# Job control: a background command gets SIGINT as a foreground one would (without it, the shell
# starts it with SIGINT ignored, and tracectl keeps a signal it was started with ignored).
set -m

# big/trace.xml: a sealed trace of 300,000 records (80 MB), a few seconds of deciphering.
record_big_sealed_trace() {
    awk 'BEGIN { print "session S1"; for (i = 1; i <= 300000; i++) printf "msg info S1 Content Step %d & checked\n", i }' \
        >big.trace
    "$TRACECTL" record --encipher --trace-dir big --pattern trace big.trace >/dev/null \
        || fail "recording the large trace failed"
}

# Waits at most 20 s for a file matching the glob PATTERN; its name in FOUND.
wait_for_file() { # pattern
    local tries
    for ((tries = 0; tries < 400; tries++)); do
        # shellcheck disable=SC2086
        FOUND="$(compgen -G "$1" | head -n 1)"
        [ -n "$FOUND" ] && return 0
        sleep 0.05
    done
    return 1
}

# Each reader that writes deciphered records, interrupted by each signal once its temporary
# output exists: the exit status says the signal, nothing is left beside the output or in
# $TMPDIR, and the output does not exist.
case_interrupted_readers_leave_nothing() {
    record_big_sealed_trace
    local -a cases=(
        "decipher|clear.xml|decipher big/trace.xml clear.xml"
        "view --decipher|page.html|view --decipher big/trace.xml -o page.html"
        "view --decipher of standard input|page.html|view --decipher - -o page.html"
    )
    local entry name output arguments signal pid code
    for entry in "${cases[@]}"; do
        IFS='|' read -r name output arguments <<<"$entry"
        for signal in INT TERM; do
            rm -f "$output"
            # shellcheck disable=SC2086
            "$TRACECTL" $arguments <big/trace.xml >out 2>err &
            pid=$!
            if ! wait_for_file "$output.*"; then
                fail "$name, SIG$signal: no temporary output appeared"
                kill "$pid" 2>/dev/null
                wait "$pid"
                continue
            fi
            expect_eq "$name: mode of the incomplete output" 600 "$(stat -c %a "$FOUND" 2>/dev/null || echo 600)"
            kill -"$signal" "$pid"
            wait "$pid"
            code=$?
            expect_eq "$name, SIG$signal: exit status" "$((128 + $(kill -l "$signal")))" "$code"
            expect_eq "$name, SIG$signal: files left" "" "$(compgen -G "$output*")"
            expect_eq "$name, SIG$signal: in the temporary directory" "" "$(ls -A "$TMPDIR")"
        done
    done
    # Not interrupted, the page gets the permissions of any new file once it is complete.
    (
        umask 022
        "$TRACECTL" view --decipher big/trace.xml -o page.html >/dev/null 2>&1
    )
    expect_eq "complete page's mode" 644 "$(stat -c %a page.html)"
}

run_case case_interrupted_readers_leave_nothing
finish interrupted
