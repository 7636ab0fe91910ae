#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the tests or the example trace.
#
#   ./build.sh test    install what is missing, build with warnings as errors, run every test;
#                      then the tests again built with clang, again under AddressSanitizer and
#                      UndefinedBehaviorSanitizer, then every fuzz target for
#                      TRACEMANAGER_FUZZ_SECONDS (30) seconds
#   ./build.sh demo    install what is missing, build, record the example session
#   ./build.sh deps    only install the Debian packages
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${TRACEMANAGER_BUILD_DIR:-$ROOT/build}"
ASAN_BUILD="${TRACEMANAGER_ASAN_BUILD_DIR:-$ROOT/build-asan}"
CLANG_BUILD="${TRACEMANAGER_CLANG_BUILD_DIR:-$ROOT/build-clang}"
FUZZ_SECONDS="${TRACEMANAGER_FUZZ_SECONDS:-30}"
JOBS="$(nproc 2>/dev/null || echo 2)"

# lintian, file (CPack's dependency scan), bash-completion, zsh and fish serve the tests of the
# Debian packages and of tracectl's completions; sqlite3 and postgresql the catalogue's tests on both
# backends; chromium and python3 the tests of the viewer's pages in a headless browser; jq and
# curl the tests of follow and the live view; groff-base the man page's test.
PACKAGES=(build-essential cmake pkg-config
          liblog4cxx-dev libpoco-dev libxml2-dev libxml2-utils libsodium-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libspdlog-dev
          libxslt1-dev clang libclang-rt-14-dev clang-format clang-tidy
          lintian file bash-completion zsh fish
          libsqlite3-dev sqlite3 libpq-dev postgresql
          chromium python3 jq curl groff-base)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" "$@"
    cmake --build "$dir" -j "$JOBS"
}

# The whole suite again with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer;
# any report aborts its test, so the run fails.
sanitizer_tests() {
    configure_and_build "$ASAN_BUILD" -DTRACEMANAGER_SANITIZE=ON -DTRACEMANAGER_BUILD_TESTS=ON \
        -DTRACEMANAGER_BUILD_BENCH=OFF -DTRACEMANAGER_WERROR=ON
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir "$ASAN_BUILD" --output-on-failure --no-tests=error -j "$JOBS"
}

# The suite once more built by clang: its warnings and its reading of the standard differ from
# g++'s, and the fuzzers alone would not show a test that only passes with one compiler.
clang_tests() {
    configure_and_build "$CLANG_BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTRACEMANAGER_BUILD_TESTS=ON -DTRACEMANAGER_BUILD_BENCH=OFF -DTRACEMANAGER_WERROR=ON
    ctest --test-dir "$CLANG_BUILD" --output-on-failure --no-tests=error -j "$JOBS"
}

case "${1:-test}" in
deps)
    install_packages
    ;;
test)
    install_packages
    # The options are given, not left to the cache: "demo" configures the same directory
    # without tests, and an empty suite must not pass for a green one.
    configure_and_build "$BUILD" -DTRACEMANAGER_BUILD_TESTS=ON -DTRACEMANAGER_BUILD_BENCH=ON \
        -DTRACEMANAGER_WERROR=ON
    ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS"
    clang_tests
    sanitizer_tests
    "$ROOT/fuzz/run.sh" "$FUZZ_SECONDS"
    ;;
demo)
    install_packages
    configure_and_build "$BUILD" -DTRACEMANAGER_BUILD_TESTS=OFF -DTRACEMANAGER_BUILD_BENCH=OFF \
        -DTRACEMANAGER_WERROR=OFF
    "$ROOT/examples/demo.sh" "$BUILD"
    ;;
*)
    echo "usage: $0 [test|demo|deps]" >&2
    exit 2
    ;;
esac
