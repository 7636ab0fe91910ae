#!/usr/bin/env bash
# Every C++ source of the repository is formatted with the repository's .clang-format.
set -euo pipefail
SOURCE_DIR="$1"
cd "$SOURCE_DIR"
if ! command -v clang-format >/dev/null; then
    echo "clang-format not installed; skipped"
    exit 77
fi
if [ ! -d .git ] && [ ! -f .git ]; then
    echo "not a git checkout; skipped"
    exit 77
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format ok"
