#!/usr/bin/env bash
# clang-tidy with the repository's .clang-tidy over the library, the platform stand-ins and
# tracectl, through the build's compile_commands.json. The tests and the benchmarks are left
# out: GoogleTest's and Google Benchmark's macros expand to bodies and loops that the checks
# read as the code's own.
set -euo pipefail
SOURCE_DIR="$1"
BINARY_DIR="$2"
cd "$SOURCE_DIR"
if ! command -v clang-tidy >/dev/null; then
    echo "clang-tidy not installed; skipped"
    exit 77
fi
if [ ! -d .git ] && [ ! -f .git ]; then
    echo "not a git checkout; skipped"
    exit 77
fi
if [ ! -f "$BINARY_DIR/compile_commands.json" ]; then
    echo "no compile_commands.json in $BINARY_DIR (CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
    exit 1
fi
# Only the files the build compiles: a source of a target that is not built has no command.
mapfile -t FILES < <(git ls-files 'src/*.cpp' 'platform/*.cpp' 'tools/*.cpp' \
    | while read -r f; do
        if grep -qF "\"$SOURCE_DIR/$f\"" "$BINARY_DIR/compile_commands.json"; then
            echo "$f"
        fi
    done)
if [ ${#FILES[@]} -eq 0 ]; then
    echo "no source of the build found in compile_commands.json" >&2
    exit 1
fi
# A g++ build's commands may hold warning options that clang does not know
# (-Wno-maybe-uninitialized of the sanitizer build): they are not the code's findings.
printf '%s\0' "${FILES[@]}" \
    | xargs -0 -n 4 -P 4 clang-tidy -p "$BINARY_DIR" --quiet \
        --extra-arg=-Wno-unknown-warning-option 2>/dev/null
echo "tidy ok (${#FILES[@]} files)"
