#!/usr/bin/env bash
# tracectl and the registry file against the world: several tracectl processes on one trace
# directory, a registry that cannot be saved, a hostile registry, a hostile VIN and odd names.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"
cd "$WORK" || exit 1
begin "the registry against the world"

record() { # trace text on standard input, arguments...
    printf 'msg info - Content %s\n' "$1" | "$TRACECTL" record "${@:2}"
}

# Three loops of tracectl on one trace directory and one registry: every file is registered,
# and only once.
for loop in 1 2 3; do
    (
        for run in $(seq 1 40); do
            record "run $loop $run" --trace-dir shared --pattern "l${loop}_r${run}" --keep inf \
                >/dev/null 2>&1 || echo "run $loop $run failed" >>shared.failures
        done
    ) &
done
wait
[ ! -e shared.failures ] || fail "runs failed: $(cat shared.failures)"
listed="$("$TRACECTL" registry list shared/registry.xml | cut -f2 | sort)"
expected="$(ls shared/*.xml | grep -v registry.xml | sed "s|^|$WORK/|" | sort)"
[ "$(echo "$expected" | wc -l)" -eq 120 ] || fail "$(echo "$expected" | wc -l) trace files, not 120"
[ "$listed" = "$expected" ] || fail "the registry does not list every trace file once: \
$(diff <(echo "$expected") <(echo "$listed") | head -5)"

# A registry that cannot be saved makes tracectl fail: a directory in its place, a full disk.
mkdir -p blocked/registry.xml
record "blocked" --trace-dir blocked >/dev/null 2>blocked.err
rc=$?
[ "$rc" -eq 1 ] || fail "a registry file that is a directory: exit code $rc"
grep -q "registry file .*could not be saved" blocked.err || fail "no message: $(cat blocked.err)"
for run in $(seq 1 30); do
    record "filler $run" --trace-dir full --pattern "filler_with_a_long_name_$run" >/dev/null 2>&1
done
size="$(stat -c %s full/registry.xml)"
(
    trap '' XFSZ
    ulimit -f $(((size - 100) / 1024))
    record "full" --trace-dir full --pattern last >/dev/null 2>full.err
)
rc=$?
[ "$rc" -eq 1 ] || fail "a full disk: exit code $rc"
[ "$(stat -c %s full/registry.xml)" -eq "$size" ] || fail "a failed save changed the registry"

# A hostile registry: eviction leaves everything outside the trace directory and the registry's
# directory alone, and never follows "..".
mkdir -p home/Contents hostile
echo thesis >home/Contents/thesis.txt
echo notes >home/notes.txt
printf '<fifo><file><name>%s</name><status>LOCAL</status></file><file><name>%s</name><status>LOCAL</status></file></fifo>' \
    "$WORK/home/Contents/thesis.txt" "$WORK/home/Contents/../notes.txt" >hostile/reg.xml
record "hostile" --trace-dir hostile --registry hostile/reg.xml --keep 1 >/dev/null 2>&1
[ "$(cat home/Contents/thesis.txt)" = thesis ] || fail "the registry deleted thesis.txt"
[ "$(cat home/notes.txt)" = notes ] || fail "the registry deleted notes.txt through .."

# A hostile VIN stays inside the upload directory.
record "vin" --handling 2 --upload-dir a/b/up --vin '../../ESCAPED' --trace-dir vin >/dev/null 2>&1
[ -z "$(ls -A a/b | grep -v '^up$')" ] || fail "an upload left its directory: $(ls -A a/b)"
ls -A a/b/up | grep -q '^\.\._\.\._ESCAPED_' || fail "upload name: $(ls -A a/b/up)"

# Names that are not UTF-8 or hold control characters come back from the registry file.
odd="$(printf 'latin\351')"
record "one" --trace-dir "$odd" --pattern "$(printf 'ctl\001x')" >/dev/null 2>&1
record "two" --trace-dir "$odd" --pattern "$(printf 'cr\rx')" >/dev/null 2>&1
record "three" --trace-dir "$odd" --pattern plain >/dev/null 2>&1
xmllint --noout "$odd/registry.xml" 2>/dev/null || fail "the registry file is not well-formed"
[ "$("$TRACECTL" registry list "$odd/registry.xml" | grep -c LOCAL)" -eq 3 ] ||
    fail "odd names: $("$TRACECTL" registry list "$odd/registry.xml" | od -c | head)"

end
finish
