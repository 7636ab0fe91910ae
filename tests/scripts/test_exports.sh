#!/usr/bin/env bash
# libtracemanager.so exports the host's interface and nothing else.
set -euo pipefail
BINARY_DIR="$2"
LIB="$BINARY_DIR/libtracemanager.so"

symbols="$(nm -D --defined-only "$LIB" | awk '{print $3}' | c++filt)"
unexpected="$(printf '%s\n' "$symbols" | grep -v -E \
    '^(C_TraceManager::|C_Trace_Alert::|(typeinfo|typeinfo name|vtable) for (C_TraceManager|C_Trace_Alert)(@|$)|KEY(@|$)|TRACEMANAGER_1$)' \
    || true)"
if [ -n "$unexpected" ]; then
    echo "unexpected exported symbols:" >&2
    printf '%s\n' "$unexpected" >&2
    exit 1
fi
for needed in 'C_TraceManager::GetInstance()' 'C_Trace_Alert::log(' 'KEY@@TRACEMANAGER_1'; do
    printf '%s\n' "$symbols" | grep -qF "$needed" || { echo "missing export: $needed" >&2; exit 1; }
done
readelf -d "$LIB" | grep -q 'SONAME.*libtracemanager.so.1' || { echo "no SONAME" >&2; exit 1; }
echo "exports ok"
