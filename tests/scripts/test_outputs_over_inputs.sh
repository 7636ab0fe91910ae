#!/usr/bin/env bash
# No subcommand that writes a file writes over one of its own inputs, whatever names the same
# file (the name again, ./name, a symbolic link, a hard link, a trace found in a directory or a
# registry file): exit 2 and the input intact. Standard output and devices stay outputs.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
unset TRACECTL_KEY_FILE

FIXED=(--pattern trace --header-start '<S/>' --header-end '<E/>')
SCRIPT=$'session S1\nmsg info S1 Content first\nmsg warn S1 Content second\n'

# traces/trace.xml (sealed) and its registry; link.xml and hard.xml name the same file.
prepare() {
    printf '%s' "$SCRIPT" | "$TRACECTL" record --trace-dir traces --encipher "${FIXED[@]}" >/dev/null \
        || fail "recording the trace failed"
    ln -s traces/trace.xml link.xml
    ln traces/trace.xml hard.xml
    cp traces/trace.xml original.xml
}

# Each subcommand that writes a file, its output named as its input in every way: refused with
# exit 2, the trace unchanged.
case_output_over_an_input_is_refused() {
    prepare
    local -a commands=(
        "export|export traces/trace.xml --output OUT"
        "export of a directory|export traces --output OUT"
        "export of a registry|export traces/registry.xml --output OUT"
        "view|view traces/trace.xml -o OUT"
        "view --decipher|view --decipher traces/trace.xml -o OUT"
        "decipher|decipher traces/trace.xml OUT"
        "encipher|encipher traces/trace.xml OUT"
    )
    local -a outputs=(traces/trace.xml ./traces/trace.xml "$CASE_DIR/traces/../traces/trace.xml" link.xml hard.xml)
    local entry name arguments output
    for entry in "${commands[@]}"; do
        IFS='|' read -r name arguments <<<"$entry"
        for output in "${outputs[@]}"; do
            # shellcheck disable=SC2086
            run ${arguments//OUT/$output}
            expect_eq "$name over $output: exit code" 2 "$RC"
            expect_eq "$name over $output: stdout" "" "$OUT"
            expect_contains "$name over $output: stderr" "$output" "$ERR"
            cmp -s original.xml traces/trace.xml || fail "$name over $output: the trace changed"
            [ -L link.xml ] || fail "$name over $output: the symbolic link was replaced"
            expect_eq "$name over $output: files in traces" "registry.xml trace.xml" "$(ls traces | tr '\n' ' ' | sed 's/ $//')"
        done
    done
    # The registry file is an input of the export that names it.
    run export traces/registry.xml --output traces/registry.xml
    expect_eq "export over its registry: exit code" 2 "$RC"
    expect_contains "registry kept" "trace.xml" "$(cat traces/registry.xml)"
}

# Outputs that are no input are written: another file, standard output, a device.
case_other_outputs_are_written() {
    prepare
    run export traces/trace.xml --output lines.jsonl
    expect_eq "export to a file" 0 "$RC"
    [ -s lines.jsonl ] || fail "no lines written"
    run export traces/trace.xml --output -
    expect_eq "export to standard output" 0 "$RC"
    expect_contains "export to standard output" '"trace":' "$OUT"
    run decipher traces/trace.xml /dev/null
    expect_eq "decipher to a device" 0 "$RC"
    run view traces/trace.xml -o /dev/null
    expect_eq "view to a device" 0 "$RC"
    cmp -s original.xml traces/trace.xml || fail "the trace changed"
}

run_case case_output_over_an_input_is_refused
run_case case_other_outputs_are_written
finish outputs-over-inputs
