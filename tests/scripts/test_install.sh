#!/usr/bin/env bash
# The installed products: an installed tree (cmake --install --prefix), its find_package and
# pkg-config consumers and a trace recorded by the minimal host built against it; then the three
# Debian packages, checked by lintian, installed with dpkg, used the same way, and removed again.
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
CLEANUP=()
cleanup() {
    local step
    for step in "${CLEANUP[@]}"; do
        eval "$step" || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
PREFIX="$WORK/prefix"
LIBDIR="$(cache_value CMAKE_INSTALL_LIBDIR)"
CXX="$(cache_value CMAKE_CXX_COMPILER)"
WITH_TOOLS=0
if [ "$(cache_value TRACEMANAGER_BUILD_TOOLS)" = ON ] && [ -f "$SOURCE_DIR/tools/CMakeLists.txt" ]; then
    WITH_TOOLS=1
fi
# A sanitized library needs its runtime loaded first, so its consumers link it too.
HOST_FLAGS=()
SANITIZED=0
if [ "$(cache_value TRACEMANAGER_SANITIZE)" = "ON" ]; then
    HOST_FLAGS=("-fsanitize=address,undefined")
    SANITIZED=1
fi

# An installed tracectl must not lean on the build machine: no path of the source or build tree
# outside its debug information (which names its sources, and which the packages split off).
check_no_build_paths() {
    local binary="$1" dir found
    objcopy --strip-debug "$binary" "$WORK/no-debug" || fail "objcopy --strip-debug $binary"
    for dir in "$SOURCE_DIR" "$BINARY_DIR" "$(cd "$SOURCE_DIR" && pwd -P)"; do
        found="$(strings "$WORK/no-debug" | grep -F "$dir" || true)"
        [ -z "$found" ] || fail "$binary holds the build machine's path $dir: $found"
    done
}

cmake --install "$BINARY_DIR" --prefix "$PREFIX" >"$WORK/install.log" \
    || { cat "$WORK/install.log" >&2; fail "cmake --install"; }

# The files a host needs, and nothing internal.
for file in \
    "$LIBDIR/libtracemanager.so" "$LIBDIR/libtracemanager.so.1" "$LIBDIR/libtracemanager.so.1.0.0" \
    "$LIBDIR/libtraceplatform.so" "$LIBDIR/libtraceplatform.so.1" \
    include/tracemanager/C_TraceManager.h include/tracemanager/C_Trace_Alert.h \
    include/tracemanager/TraceManagerExport.h include/tracemanager/TraceManagerDiagnostics.h \
    include/traceplatform/DebugStream.h include/traceplatform/C_SessionManagerMediator.h \
    include/traceplatform/Vaultix.h include/traceplatform/Quillon_CAlert.h \
    include/traceplatform/LtXmlLib5.h \
    share/tracemanager/log4cxx.xml \
    "$LIBDIR/cmake/TraceManager/TraceManagerConfig.cmake" \
    "$LIBDIR/cmake/TraceManager/TraceManagerConfigVersion.cmake" \
    "$LIBDIR/pkgconfig/tracemanager.pc" \
    share/doc/libtracemanager1/copyright share/doc/libtracemanager1/changelog.Debian.gz; do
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
if [ "$WITH_TOOLS" = 1 ]; then
    for file in bin/tracectl share/man/man1/tracectl.1.gz \
        share/bash-completion/completions/tracectl share/zsh/vendor-completions/_tracectl \
        share/fish/vendor_completions.d/tracectl.fish share/doc/tracectl/README.md \
        share/doc/tracectl/examples/diagnostic-session.trace; do
        [ -e "$PREFIX/$file" ] || fail "not installed: $file"
    done
    env -u LD_LIBRARY_PATH "$PREFIX/bin/tracectl" --help >/dev/null \
        || fail "the installed tracectl does not run"
    # The sanitizers keep source paths for their reports.
    [ "$SANITIZED" = 1 ] || check_no_build_paths "$PREFIX/bin/tracectl"
    bash -n "$PREFIX/share/bash-completion/completions/tracectl" \
        || fail "the bash completion is not valid bash"
fi

# Records one trace with the installed sample configuration in a directory of its own (no
# trace directory yet: the library makes it) and checks the finished file it announces.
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

# A consumer through find_package; extra arguments point CMake at the installation.
build_with_cmake() { # build dir, expected TraceManager_DIR, cmake arguments...
    local build="$1" expected="$2"
    shift 2
    cmake -S "$SOURCE_DIR/examples/minimal-host" -B "$build" -DCMAKE_CXX_COMPILER="$CXX" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
        -DCMAKE_EXE_LINKER_FLAGS="${HOST_FLAGS[*]}" "$@" >"$build.configure.log" 2>&1 \
        || { cat "$build.configure.log" >&2; fail "configuring the minimal host"; }
    grep -qx "TraceManager_DIR:PATH=$expected" "$build/CMakeCache.txt" \
        || fail "TraceManager was not found in $expected"
    cmake --build "$build" >"$build.build.log" 2>&1 \
        || { cat "$build.build.log" >&2; fail "building the minimal host"; }
}

# A consumer through pkg-config: the same host, compiled by hand.
build_with_pkg_config() { # output, prefix, libdir
    local output="$1" prefix="$2" libdir="$3" flags cflags flag version
    flags="$(pkg-config --cflags --libs tracemanager)" || fail "pkg-config --cflags --libs"
    for flag in -ltracemanager -ltraceplatform -lPocoFoundation \
        "-I$prefix/include/tracemanager" "-I$prefix/include/traceplatform"; do
        case " $flags " in
        *" $flag "*) ;;
        *) fail "pkg-config output lacks $flag: $flags" ;;
        esac
    done
    # pkg-config leaves out the system's library directory, so only a prefix of our own shows.
    if [ "$prefix" != /usr ]; then
        for flag in "-L$libdir"; do
            case " $flags " in
            *" $flag "*) ;;
            *) fail "pkg-config output lacks $flag: $flags" ;;
            esac
        done
    fi
    # Only what the public headers include reaches a host's compiler.
    cflags="$(pkg-config --cflags tracemanager)"
    case "$cflags" in
    *apr* | *log4cxx* | *libxml2* | *sodium*) fail "private dependencies in --cflags: $cflags" ;;
    esac
    version="$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
        "$libdir/cmake/TraceManager/TraceManagerConfigVersion.cmake")"
    [ "$(pkg-config --modversion tracemanager)" = "$version" ] \
        || fail "pkg-config version differs from the CMake package's"
    # $flags is split into its words on purpose.
    # shellcheck disable=SC2086
    "$CXX" -std=c++17 "${HOST_FLAGS[@]}" \
        -DMINIMAL_HOST_CONFIG="\"$prefix/share/tracemanager/log4cxx.xml\"" \
        "$SOURCE_DIR/examples/minimal-host/main.cpp" $flags -o "$output" \
        || fail "building the minimal host with pkg-config flags"
}

build_with_cmake "$WORK/host-build" "$PREFIX/$LIBDIR/cmake/TraceManager" \
    -DCMAKE_PREFIX_PATH="$PREFIX"
# The run path alone must find the installed libraries.
run_host "$WORK/host-build/minimal-host" "$WORK/run-cmake" env -u LD_LIBRARY_PATH
PKG_CONFIG_PATH="$PREFIX/$LIBDIR/pkgconfig" \
    build_with_pkg_config "$WORK/minimal-host-pc" "$PREFIX" "$PREFIX/$LIBDIR"
run_host "$WORK/minimal-host-pc" "$WORK/run-pkgconfig" env LD_LIBRARY_PATH="$PREFIX/$LIBDIR"
echo "installed tree ok"

# ---- The Debian packages, on this machine: only as root with dpkg, and only when none of
# them is installed already (the test leaves the machine as it found it).
PACKAGES=(libtracemanager1 libtracemanager-dev)
[ "$WITH_TOOLS" = 1 ] && PACKAGES+=(tracectl)
skip() {
    echo "SKIP: Debian packages not tested: $*"
    exit 0
}
[ "$SANITIZED" = 0 ] || skip "this is a sanitizer build; the packages are made from the plain one"
[ "$(id -u)" = 0 ] || skip "installing them needs root"
command -v dpkg >/dev/null && command -v cpack >/dev/null || skip "dpkg or cpack is missing"
for package in "${PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        skip "$package is installed already; it is left alone"
    fi
done
# One run of this test at a time: another build's may run beside it. The lock is taken on
# dpkg's directory (dpkg's own lock is a different one), so no lock file is left behind.
exec 9</var/lib/dpkg
flock 9

(cd "$WORK" && cpack -G DEB --config "$BINARY_DIR/CPackConfig.cmake" -B "$WORK/packages") \
    >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log" >&2; fail "cpack -G DEB"; }
DEBS=()
for package in "${PACKAGES[@]}"; do
    deb="$(find "$WORK/packages" -maxdepth 1 -name "${package}_*.deb")"
    [ -n "$deb" ] || fail "cpack made no package $package"
    DEBS+=("$deb")
done

# lintian: no error, and no warning but those explained in cmake/TraceManagerPackaging.cmake.
if command -v lintian >/dev/null; then
    lintian --no-cfg "${DEBS[@]}" >"$WORK/lintian.log" 2>&1 || true
    grep -q '^E: ' "$WORK/lintian.log" && { cat "$WORK/lintian.log" >&2; fail "lintian errors"; }
    unexplained="$(grep '^W: ' "$WORK/lintian.log" \
        | grep -v -e ' maintscript-calls-ldconfig ' -e ' initial-upload-closes-no-bugs ' || true)"
    [ -z "$unexplained" ] || fail "lintian warnings not explained in the packaging: $unexplained"
    echo "lintian ok"
else
    echo "SKIP: lintian is not installed (apt-get install lintian); packages not linted"
fi

CLEANUP+=("dpkg --purge ${PACKAGES[*]} >/dev/null 2>&1")
# The library and its development files first: a host builds with them alone.
dpkg -i "${DEBS[0]}" "${DEBS[1]}" >"$WORK/dpkg.log" 2>&1 \
    || { cat "$WORK/dpkg.log" >&2; fail "dpkg -i of the library packages"; }
build_with_cmake "$WORK/host-deb" "/usr/lib/$(gcc -print-multiarch)/cmake/TraceManager"
if [ "$WITH_TOOLS" = 1 ]; then
    dpkg -i "${DEBS[2]}" >>"$WORK/dpkg.log" 2>&1 \
        || { cat "$WORK/dpkg.log" >&2; fail "dpkg -i tracectl"; }
fi

MULTIARCH="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
SYSLIB="/usr/lib/$MULTIARCH"
[ -e "$SYSLIB/libtracemanager.so.1" ] || fail "libtracemanager.so.1 is not in $SYSLIB"
ldconfig -p | grep "libtracemanager.so.1 " >/dev/null || fail "ldconfig does not know libtracemanager.so.1"
[ "$(dpkg -S "$SYSLIB/libtracemanager.so" | cut -d: -f1)" = libtracemanager-dev ] \
    || fail "the link name libtracemanager.so is not in libtracemanager-dev"
[ -s /usr/share/doc/libtracemanager1/copyright ] || fail "libtracemanager1 has no copyright file"

if [ "$WITH_TOOLS" = 1 ]; then
    check_no_build_paths /usr/bin/tracectl
    [ -e /usr/share/man/man1/tracectl.1.gz ] || fail "tracectl's man page is not installed"
    /usr/bin/tracectl --version | grep "^tracectl " >/dev/null || fail "tracectl --version"
    # The style sheet is found beside the installed program, without the source tree.
    mkdir -p "$WORK/run-tracectl"
    (cd "$WORK/run-tracectl" \
        && /usr/bin/tracectl record /usr/share/doc/tracectl/examples/diagnostic-session.trace \
            >trace.txt 2>err.txt \
        && /usr/bin/tracectl view "$(cat trace.txt)" -o page.html >/dev/null 2>>err.txt) \
        || { cat "$WORK/run-tracectl/err.txt" >&2; fail "the installed tracectl failed"; }
    [ -s "$WORK/run-tracectl/page.html" ] || fail "the installed tracectl view wrote no page"
fi

(
    unset PKG_CONFIG_PATH
    build_with_pkg_config "$WORK/host-deb-pc" /usr "$SYSLIB"
)
# The sample configuration the hosts run with comes with tracectl.
if [ "$WITH_TOOLS" = 1 ]; then
    run_host "$WORK/host-deb/minimal-host" "$WORK/run-deb-cmake" env -u LD_LIBRARY_PATH
    run_host "$WORK/host-deb-pc" "$WORK/run-deb-pkgconfig" env -u LD_LIBRARY_PATH
fi

dpkg --purge "${PACKAGES[@]}" >"$WORK/purge.log" 2>&1 \
    || { cat "$WORK/purge.log" >&2; fail "dpkg --purge"; }
CLEANUP=()
[ ! -e "$SYSLIB/libtracemanager.so.1" ] && [ ! -e /usr/include/tracemanager ] \
    || fail "files left behind after the packages were removed"
echo "packages ok"
