#!/usr/bin/env bash
# The installed package: its files, find_package and pkg-config consumers, and a trace recorded
# by the minimal host built against it.
set -euo pipefail
SOURCE_DIR="$1"
BINARY_DIR="$2"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$BINARY_DIR/CMakeCache.txt"
}

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"
LIBDIR="$(cache_value CMAKE_INSTALL_LIBDIR)"
CXX="$(cache_value CMAKE_CXX_COMPILER)"
# A sanitized library needs its runtime loaded first, so its consumers link it too.
HOST_FLAGS=()
if [ "$(cache_value TRACEMANAGER_SANITIZE)" = "ON" ]; then
    HOST_FLAGS=("-fsanitize=address,undefined")
fi

cmake --install "$BINARY_DIR" --prefix "$PREFIX" >"$WORK/install.log" \
    || { cat "$WORK/install.log" >&2; fail "cmake --install"; }

# The files a host needs, and nothing internal.
for file in \
    "$LIBDIR/libtracemanager.so" "$LIBDIR/libtracemanager.so.1" "$LIBDIR/libtracemanager.so.1.0.0" \
    "$LIBDIR/libtraceplatform.so" "$LIBDIR/libtraceplatform.so.1" \
    include/tracemanager/C_TraceManager.h include/tracemanager/C_Trace_Alert.h \
    include/tracemanager/TraceManagerExport.h \
    include/traceplatform/DebugStream.h include/traceplatform/C_SessionManagerMediator.h \
    include/traceplatform/Vaultix.h include/traceplatform/Quillon_CAlert.h \
    include/traceplatform/LtXmlLib5.h \
    share/tracemanager/log4cxx.xml \
    "$LIBDIR/cmake/TraceManager/TraceManagerConfig.cmake" \
    "$LIBDIR/cmake/TraceManager/TraceManagerConfigVersion.cmake" \
    "$LIBDIR/pkgconfig/tracemanager.pc"; do
    [ -e "$PREFIX/$file" ] || fail "not installed: $file"
done
[ "$(readlink "$PREFIX/$LIBDIR/libtracemanager.so.1")" = libtracemanager.so.1.0.0 ] \
    || fail "libtracemanager.so.1 does not name libtracemanager.so.1.0.0"
for file in "$SOURCE_DIR"/config/*; do
    [ -e "$PREFIX/share/tracemanager/$(basename "$file")" ] \
        || fail "configuration file not installed: $(basename "$file")"
done
leaked="$(find "$PREFIX" -name '*tracemanager_core*' -o -name VaultixCore.h)"
[ -z "$leaked" ] || fail "internal files installed: $leaked"
if [ "$(cache_value TRACEMANAGER_BUILD_TOOLS)" = ON ] && [ -f "$SOURCE_DIR/tools/CMakeLists.txt" ]; then
    [ -x "$PREFIX/bin/tracectl" ] || fail "tracectl not installed"
    env -u LD_LIBRARY_PATH "$PREFIX/bin/tracectl" --help >/dev/null \
        || fail "the installed tracectl does not run"
fi

# Records one trace with the installed sample configuration in a directory of its own and checks
# the finished file it announces.
run_host() {
    local host="$1" run="$2"
    shift 2
    mkdir -p "$run"
    (cd "$run" && "$@" "$host") >"$run/out.txt" 2>"$run/err.txt" || {
        cat "$run/out.txt" "$run/err.txt" >&2
        fail "$host failed"
    }
    local finished physical
    physical="$(cd "$run" && pwd -P)"
    finished="$(sed -n 's/^Finished trace file: //p' "$run/out.txt")"
    [ -n "$finished" ] || fail "$host announced no finished trace file"
    case "$finished" in
    "$physical"/traces/*.xml) ;;
    *) fail "finished file outside the trace directory: $finished" ;;
    esac
    [ -f "$finished" ] || fail "announced file is missing: $finished"
    xmllint --noout "$finished" || fail "finished trace is not well-formed: $finished"
    [ "$(xmllint --xpath 'name(/*)' "$finished")" = RTExecLog ] || fail "root is not RTExecLog"
    for text in '<TraceStart host="minimal-host"/>' '<Fault code="P0117" state="stored"/>' \
        'Coolant temperature sensor out of range' '<TraceEnd/>'; do
        grep -qF "$text" "$finished" || fail "finished trace lacks $text"
    done
    [ -z "$(find "$run/logs" -type f)" ] || fail "log files left behind in $run/logs"
}

# A consumer through find_package, found in the prefix only.
cmake -S "$SOURCE_DIR/examples/minimal-host" -B "$WORK/host-build" \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    -DCMAKE_EXE_LINKER_FLAGS="${HOST_FLAGS[*]}" >"$WORK/host-configure.log" 2>&1 \
    || { cat "$WORK/host-configure.log" >&2; fail "configuring the minimal host"; }
grep -qx "TraceManager_DIR:PATH=$PREFIX/$LIBDIR/cmake/TraceManager" \
    "$WORK/host-build/CMakeCache.txt" || fail "TraceManager was not found in the prefix"
cmake --build "$WORK/host-build" >"$WORK/host-build.log" 2>&1 \
    || { cat "$WORK/host-build.log" >&2; fail "building the minimal host"; }
# The run path alone must find the installed libraries.
run_host "$WORK/host-build/minimal-host" "$WORK/run-cmake" env -u LD_LIBRARY_PATH

# A consumer through pkg-config: the same host, compiled by hand.
export PKG_CONFIG_PATH="$PREFIX/$LIBDIR/pkgconfig"
flags="$(pkg-config --cflags --libs tracemanager)" || fail "pkg-config --cflags --libs"
for flag in "-I$PREFIX/include/tracemanager" "-I$PREFIX/include/traceplatform" \
    "-L$PREFIX/$LIBDIR" -ltracemanager; do
    case " $flags " in
    *" $flag "*) ;;
    *) fail "pkg-config output lacks $flag: $flags" ;;
    esac
done
version="$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
    "$PREFIX/$LIBDIR/cmake/TraceManager/TraceManagerConfigVersion.cmake")"
[ "$(pkg-config --modversion tracemanager)" = "$version" ] \
    || fail "pkg-config version differs from the CMake package's"
# $flags is split into its words on purpose.
# shellcheck disable=SC2086
"$CXX" -std=c++17 "${HOST_FLAGS[@]}" \
    -DMINIMAL_HOST_CONFIG="\"$PREFIX/share/tracemanager/log4cxx.xml\"" \
    "$SOURCE_DIR/examples/minimal-host/main.cpp" $flags -o "$WORK/minimal-host-pc" \
    || fail "building the minimal host with pkg-config flags"
run_host "$WORK/minimal-host-pc" "$WORK/run-pkgconfig" env LD_LIBRARY_PATH="$PREFIX/$LIBDIR"

echo "install ok"
