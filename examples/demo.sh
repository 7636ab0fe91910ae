#!/usr/bin/env bash
# Records the example diagnostic session with tracectl's built-in configuration, then shows
# the finished trace file's path and its first lines.
#
#   examples/demo.sh BUILD_DIR [TRACE_DIR]     (TRACE_DIR defaults to BUILD_DIR/demo-traces)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:?usage: $0 BUILD_DIR [TRACE_DIR]}"
TRACES="${2:-$BUILD/demo-traces}"
TRACECTL="$BUILD/tools/tracectl"

if [ ! -x "$TRACECTL" ]; then
    echo "demo.sh: $TRACECTL not found; build the project first" >&2
    exit 1
fi

FILE="$("$TRACECTL" record --trace-dir "$TRACES" --brand "Make One" --internal-name X98 \
    --vin VXX1AB2CD3E456789 "$HERE/diagnostic-session.trace")"

echo "Finished trace file: $FILE"
echo "First lines:"
head -n 12 "$FILE"
echo
