#!/usr/bin/env bash
# tracectl export, diff and catalog through the real binary, on traces recorded by tracectl
# itself: a corpus of 200 traces with decoys, enciphered traces, damaged traces, concurrent adds,
# and a file that is not a catalogue.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.sh" "$@"

TARGET_VIN=VF1TARGET00000001
OTHER_VIN=VF1OTHER000000002

# record DIR NAME VIN [OPTIONS...] < SCRIPT: one finished trace, named after NAME.
record() {
    local dir="$1" name="$2" vin="$3"
    shift 3
    "$TRACECTL" record --trace-dir "$dir" --keep inf --brand Make --internal-name "$name" \
        --vin "$vin" --header-end "<TraceEnd brand=\"Make\" internalName=\"$name\" vin=\"$vin\"/>" \
        "$@" - >/dev/null
}

session_with() { # the fault lines of a trace
    printf 'session S1\nmsg info S1 Content Session opened on ECU "Engine"\n%s\nmsg info S1 Content Session closed\n' "$1"
}

# The corpus: 4 traces of the target vehicle with fault P0301 (one of them enciphered), and
# decoys: P0301 named in prose of another vehicle's trace, P03010 on the target vehicle, P0301 on
# another vehicle, and filler traces of many vehicles with other faults.
CORPUS="$WORK/corpus"
make_corpus() {
    mkdir -p "$CORPUS"
    local fault='xml warn S1 Content <Fault session="S1" code="P0301" status="confirmed">Cylinder 1 misfire</Fault>'
    for i in 1 2 3; do
        session_with "$fault" | record "$CORPUS" "match$i" "$TARGET_VIN"
    done
    session_with "$fault" | record "$CORPUS" match4 "$TARGET_VIN" --encipher
    session_with 'msg info S1 Content Technician note: P0301 was read on the customer car last week' |
        record "$CORPUS" prose "$OTHER_VIN"
    session_with 'xml warn S1 Content <Fault session="S1" code="P03010" status="confirmed">Other</Fault>' |
        record "$CORPUS" longer "$TARGET_VIN"
    session_with "$fault" | record "$CORPUS" othervin "$OTHER_VIN"
    for i in $(seq 1 193); do
        session_with "xml warn S1 Content <Fault session=\"S1\" code=\"P0$((420 + i % 7))\" status=\"pending\">Fault $i</Fault>" |
            record "$CORPUS" "filler$i" "VF1FILL$(printf '%010d' "$i")"
    done
}
make_corpus
CORPUS_TRACES=$(ls "$CORPUS"/Make_*.xml | wc -l)

matches_of() { # the trace names (internal names) in a listing of trace files
    grep -o 'Make_[a-z0-9]*_' | sed 's/^Make_//; s/_$//' | sort | tr '\n' ' '
}

begin "the corpus holds 200 traces"
expect_eq "traces" 200 "$CORPUS_TRACES"
end

# The catalogue's cases, the same on each backend: new_db NAME gives a fresh catalogue's --db.
catalogue_cases() {
    BACKEND="$1"
    begin "$BACKEND: catalog add: a directory with its registry, every trace once"
    DB="$(new_db corpus)"
    if [ "$BACKEND" = sqlite ]; then
        XDG_DATA_HOME="$WORK/data" run catalog add "$CORPUS"
        expect_eq "catalogue in the user's data directory" yes "$([ -f "$DB" ] && echo yes)"
    else
        run catalog add --db "$DB" "$CORPUS"
    fi
    expect_eq "exit code" 0 "$RC"
    expect_eq "added" 200 "$(grep -c '^added ' "$CASE_DIR/out")"
    run catalog list --db "$DB" -o csv
    expect_eq "listed" 201 "$(printf '%s\n' "$OUT" | wc -l)"
    expect_contains "registry status" ",LOCAL," "$OUT"
    end

    begin "$BACKEND: catalog search: fault P0301 of one vehicle finds exactly the 4 traces"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --where code=P0301 --traces -o csv
    expect_eq "exit code" 0 "$RC"
    expect_eq "traces" "match1 match2 match3 match4 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --where code=P0301 -o jsonl
    expect_eq "records" 4 "$(printf '%s\n' "$OUT" | wc -l)"
    expect_contains "the enciphered one in clear" '"text":"Cylinder 1 misfire"' \
        "$(printf '%s\n' "$OUT" | grep match4)"
    expect_contains "attributes" '"attributes":{"session":"S1","code":"P0301","status":"confirmed"}' "$OUT"
    end

    begin "$BACKEND: catalog search: the filters"
    run catalog search --db "$DB" --where code=P0301 --traces -o csv
    expect_eq "any vehicle" "match1 match2 match3 match4 othervin " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" P0301 --traces -o csv
    expect_eq "the word anywhere in the text" "prose " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --level warn --traces -o csv
    expect_eq "warnings of the vehicle" "longer match1 match2 match3 match4 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --level info -o csv
    expect_eq "info and more important" 15 "$(printf '%s\n' "$OUT" | grep -c ',Content,')"
    run catalog search --db "$DB" --brand Make --session S1 --logger Content --where code=P0301 --traces -o csv
    expect_eq "brand, session, logger" 6 "$(printf '%s\n' "$OUT" | wc -l)"
    run catalog search --db "$DB" --where code=P0301 --since 2000-01-01 --until "$(date +%Y)-12-31" -o csv
    expect_eq "within dates" 6 "$(printf '%s\n' "$OUT" | wc -l)"
    run catalog search --db "$DB" --where code=P0301 --until 2000-01-01
    expect_eq "before the traces: nothing" 1 "$RC"
    expect_eq "nothing printed" "" "$OUT"
    run catalog search --db "$DB" --where 'code=P0301" OR 1=1 --' --vin "x' OR '1'='1"
    expect_eq "values are values, never SQL" 1 "$RC"
    run catalog search --db "$DB" 'misfire" OR NOT "x'
    expect_eq "words are words, never a text query" 1 "$RC"
    run catalog search --db "$DB" --level loud
    expect_eq "bad level" 2 "$RC"
    run catalog search --db "$DB" --where nameonly
    expect_eq "bad --where" 2 "$RC"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --where code=P0301 -o json
    expect_eq "json: an array" "[" "$(printf '%s\n' "$OUT" | head -n 1)"
    expect_eq "json: closed" "]" "$(printf '%s\n' "$OUT" | tail -n 1)"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --where code=P0301
    expect_contains "table" "TRACE" "$(printf '%s\n' "$OUT" | head -n 1)"
    expect_eq "table rows" 5 "$(printf '%s\n' "$OUT" | wc -l)"
    end

    begin "$BACKEND: catalog search: prefix words, --limit, times relative to now, --where values"
    run catalog search --db "$DB" 'P03*' --traces -o csv
    expect_eq "a prefix finds the word it begins" "prose " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" 'p030*' 'TECHN*' --traces -o csv
    expect_eq "prefixes of any case, all of them" "prose " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" P03 --traces
    expect_eq "without the star a word is whole" 1 "$RC"
    run catalog search --db "$DB" '*'
    expect_eq "a star alone is no word" 2 "$RC"
    run catalog search --db "$DB" --where code=P0301 --limit 2 -o csv
    expect_eq "--limit: the first records" 3 "$(printf '%s\n' "$OUT" | wc -l)"
    expect_eq "in search order" "match1 match2 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" --where code=P0301 --traces --limit 1 -o csv
    expect_eq "--limit: the first traces" "match1 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" --limit 0
    expect_eq "--limit 0 refused" 2 "$RC"
    run catalog search --db "$DB" --where code=P0301 --since yesterday --traces -o csv
    expect_eq "--since yesterday" 5 "$(printf '%s\n' "$OUT" | tail -n +2 | wc -l)"
    run catalog search --db "$DB" --where code=P0301 --since 2h --until now --traces -o csv
    expect_eq "an age and now" 5 "$(printf '%s\n' "$OUT" | tail -n +2 | wc -l)"
    run catalog search --db "$DB" --where code=P0301 --until yesterday
    expect_eq "--until yesterday: nothing" 1 "$RC"
    run catalog search --db "$DB" --since 'next week'
    expect_eq "not a time" 2 "$RC"
    expect_contains "the forms named" "yesterday" "$ERR"
    run catalog search --db "$DB" --where code=P0301 misfire --vin "$TARGET_VIN" --traces -o csv
    expect_eq "a word after --where is text" "match1 match2 match3 match4 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" --where 'status=confirmed misfire'
    expect_eq "a value with a blank is one value" 1 "$RC"
    end

    begin "$BACKEND: catalog stats"
    run catalog stats --db "$DB" --by code --vin "$TARGET_VIN" -o csv
    expect_eq "exit code" 0 "$RC"
    expect_eq "by code" "code,records,traces P0301,4,4 P03010,1,1 " "$(printf '%s\n' "$OUT" | tr -d '\r' | tr '\n' ' ')"
    run catalog stats --db "$DB" --by vin --where code=P0301 -o csv
    expect_eq "by vehicle, the largest first" "$TARGET_VIN,4,4 $OTHER_VIN,1,1 " "$(printf '%s\n' "$OUT" | tail -n +2 | tr -d '\r' | tr '\n' ' ')"
    run catalog stats --db "$DB" --by vin --where code=P0301 --limit 1 -o csv
    expect_eq "--limit: the largest" "$TARGET_VIN,4,4 " "$(printf '%s\n' "$OUT" | tail -n +2 | tr -d '\r' | tr '\n' ' ')"
    run catalog stats --db "$DB" --by level --vin "$TARGET_VIN" -o csv
    expect_eq "by level" "INFO,10,5 WARN,5,5 " "$(printf '%s\n' "$OUT" | tail -n +2 | tr -d '\r' | tr '\n' ' ')"
    run catalog stats --db "$DB" --by logger --vin "$TARGET_VIN" --level warn -o jsonl
    expect_eq "by logger, filtered" '{"logger":"Content","records":5,"traces":5}' "$OUT"
    run catalog stats --db "$DB" --by day --where code=P0301 -o csv
    expect_eq "by day" "$(date +%Y-%m-%d),5,5" "$(printf '%s\n' "$OUT" | tail -n +2 | tr -d '\r')"
    run catalog stats --db "$DB" --by code
    expect_contains "a table" "CODE " "$(printf '%s\n' "$OUT" | head -n 1)"
    expect_contains "of every code" "P0426 " "$OUT"
    run catalog stats --db "$DB" --by code --vin NOSUCHVIN
    expect_eq "nothing counted" 1 "$RC"
    expect_eq "nothing printed" "" "$OUT"
    run catalog stats --db "$DB" --by colour
    expect_eq "an unknown key" 2 "$RC"
    run catalog stats --db "$DB"
    expect_eq "--by is needed" 2 "$RC"
    end

    begin "$BACKEND: catalog prune: the entries of files that are gone"
    prune_db="$(new_db prune)"
    mkdir -p "$CASE_DIR/kept" "$CASE_DIR/moved"
    cp "$(ls "$CORPUS"/Make_match1_*.xml)" "$CASE_DIR/kept/"
    cp "$(ls "$CORPUS"/Make_prose_*.xml)" "$CASE_DIR/moved/"
    run catalog add --db "$prune_db" "$CASE_DIR/kept" "$CASE_DIR/moved"
    mv "$CASE_DIR/moved" "$CASE_DIR/elsewhere"
    run catalog prune --db "$prune_db" --dry-run
    expect_eq "dry run" 0 "$RC"
    expect_contains "names it" "would prune $CASE_DIR/moved/Make_prose_" "$OUT"
    run catalog list --db "$prune_db" -o csv
    expect_eq "and removes nothing" 2 "$(printf '%s\n' "$OUT" | tail -n +2 | wc -l)"
    run catalog prune --db "$prune_db"
    expect_eq "exit code" 0 "$RC"
    expect_eq "the moved one pruned" "pruned" "$(printf '%s\n' "$OUT" | cut -d' ' -f1 | sort -u)"
    expect_contains "named" "moved/Make_prose_" "$OUT"
    run catalog list --db "$prune_db" -o csv
    expect_eq "the other kept" "match1 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$prune_db" Technician
    expect_eq "its records gone" 1 "$RC"
    run catalog prune --db "$prune_db"
    expect_eq "again: nothing to do" "0 " "$RC $OUT"
    end

    begin "$BACKEND: catalog add: adding again changes nothing"
    run catalog add --db "$DB" "$CORPUS"
    expect_eq "exit code" 0 "$RC"
    expect_eq "known" 200 "$(grep -c '^known ' "$CASE_DIR/out")"
    run catalog list --db "$DB" -o csv
    expect_eq "listed" 201 "$(printf '%s\n' "$OUT" | wc -l)"
    cp "$CORPUS/Make_match1_"*.xml "$CASE_DIR/copy.xml"
    run catalog add --db "$DB" "$CASE_DIR/copy.xml"
    expect_contains "a copy is the same trace" "known" "$OUT"
    end

    begin "$BACKEND: catalog add: a damaged trace is reported and skipped, the others added"
    mkdir -p "$CASE_DIR/in"
    first="$(ls "$CORPUS"/Make_match1_*.xml)"
    head -c 700 "$first" >"$CASE_DIR/in/a_damaged.xml"
    cp "$(ls "$CORPUS"/Make_filler1_*.xml)" "$CASE_DIR/in/b_good.xml"
    : >"$CASE_DIR/in/c_empty.xml"
    damaged_db="$(new_db damaged)"
    run catalog add --db "$damaged_db" "$CASE_DIR/in" "$CASE_DIR/missing.xml"
    expect_eq "exit code: the missing input" 66 "$RC"
    expect_contains "damaged named" "a_damaged.xml: not well-formed XML" "$ERR"
    expect_contains "empty named" "c_empty.xml: empty file" "$ERR"
    expect_contains "missing named" "missing.xml" "$ERR"
    run catalog list --db "$damaged_db" -o csv
    expect_eq "only the good one" "b_good.xml" "$(printf '%s\n' "$OUT" | tail -n +2 | cut -d, -f1 | xargs -n1 basename)"
    run catalog search --db "$damaged_db" misfire
    expect_eq "none of the damaged trace's records" 1 "$RC"
    end

    begin "$BACKEND: catalog add: concurrent adds lose nothing"
    pids=()
    shared_db="$(new_db shared)"
    for part in 0 1 2 3; do
        # Overlapping shares: each process adds half of the corpus.
        files=()
        for f in "$CORPUS"/Make_*.xml; do
            n=$(( $(printf '%s' "$f" | cksum | cut -d' ' -f1) % 4 ))
            if [ "$n" -eq "$part" ] || [ "$n" -eq $(( (part + 1) % 4 )) ]; then
                files+=("$f")
            fi
        done
        "$TRACECTL" catalog add --db "$shared_db" "${files[@]}" >"$CASE_DIR/add$part.out" 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || fail "an add failed: $(cat "$CASE_DIR"/add*.out | grep -v '^added\|^known' | head -3)"
    done
    run catalog list --db "$shared_db" -o csv
    expect_eq "every trace" 200 "$(printf '%s\n' "$OUT" | tail -n +2 | wc -l)"
    expect_eq "each once" 200 "$(cat "$CASE_DIR"/add*.out | grep -c '^added ')"
    run catalog search --db "$shared_db" --vin "$TARGET_VIN" --where code=P0301 --traces -o csv
    expect_eq "the same answer" "match1 match2 match3 match4 " "$(printf '%s\n' "$OUT" | matches_of)"
    end

    begin "$BACKEND: catalog remove"
    run catalog remove --db "$DB" "$(ls "$CORPUS"/Make_match2_*.xml)"
    expect_eq "exit code" 0 "$RC"
    run catalog search --db "$DB" --vin "$TARGET_VIN" --where code=P0301 --traces -o csv
    expect_eq "gone" "match1 match3 match4 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog search --db "$DB" misfire --vin "$TARGET_VIN" --traces -o csv
    expect_eq "gone from the text index" "match1 match3 match4 " "$(printf '%s\n' "$OUT" | matches_of)"
    run catalog remove --db "$DB" "$CASE_DIR/never.xml"
    expect_eq "unknown trace" 1 "$RC"
    run catalog add --db "$DB" "$(ls "$CORPUS"/Make_match2_*.xml)"
    expect_contains "added again" "added" "$OUT"
    end

    begin "$BACKEND: catalog search: a query's words cut as the records' were (hyphens, accents, case)"
    WORDS_DB="$(new_db words)"
    words_trace "$CASE_DIR/w"
    run catalog add --db "$WORDS_DB" "$CASE_DIR/w"
    expect_eq "added" 0 "$RC"
    search_words_cases "$WORDS_DB"
    end
}

# A trace whose texts hold a hyphen that is not ASCII (U+2010) and an accented word.
words_trace() { # dir
    printf 'session S1\nmsg info S1 Content part foo\xe2\x80\x90bar fitted\nmsg info S1 Content un caf\xc3\xa9 au lait\nmsg info S1 Content foo alone\n' |
        record "$1" words VF1WORDS000000001
}

# query|the texts found, the same on every backend
WORDS_CASES=(
    $'foo\xe2\x80\x90bar|part foo\xe2\x80\x90bar fitted'
    'foo-bar|part foo\xe2\x80\x90bar fitted'
    'bar foo|part foo\xe2\x80\x90bar fitted'
    'foo|part foo\xe2\x80\x90bar fitted,foo alone'
    'cafe|un caf\xc3\xa9 au lait'
    $'CAF\xc3\x89|un caf\xc3\xa9 au lait'
    $'caf\xc3\xa9 LAIT|un caf\xc3\xa9 au lait'
)
search_words_cases() { # db
    local entry query expected
    for entry in "${WORDS_CASES[@]}"; do
        query="${entry%%|*}"
        expected="$(printf "${entry#*|}")"
        run catalog search --db "$1" "$query" -o jsonl
        expect_eq "exit code for [$query]" 0 "$RC"
        expect_eq "no error for [$query]" "" "$ERR"
        expect_eq "found by [$query]" "$expected" \
            "$(printf '%s\n' "$OUT" | grep -o '"text":"[^"]*"' | sed 's/^"text":"//; s/"$//' | paste -sd,)"
    done
}

new_db() {
    if [ "$BACKEND" = sqlite ]; then
        if [ "$1" = corpus ]; then
            echo "$WORK/data/tracectl/catalog.db"
        else
            echo "$WORK/$1.db"
        fi
    else
        "$PG_BIN/createdb" -h "$PG_DIR" -p "$PG_PORT" -U tracectl "$1" >&2 && \
            echo "postgresql:///$1?host=$PG_DIR&port=$PG_PORT&user=tracectl"
    fi
}

catalogue_cases sqlite

begin "catalog add: the log files of a trace that was not assembled are skipped in a directory"
mkdir -p "$CASE_DIR/traces"
# A file-size limit the log files fit under and the finished file does not: the records are kept.
big="$(head -c 100000 /dev/zero | tr '\0' h)"
(
    ulimit -f 150
    printf 'msg info - Content %s\n' "$big" |
        "$TRACECTL" record --pattern kept --header-start "<S>$big</S>" --header-end '<E/>' \
            --trace-dir "$CASE_DIR/traces" - >/dev/null 2>&1
)
cp "$(ls "$CORPUS"/Make_filler2_*.xml)" "$CASE_DIR/traces/"
expect_eq "a folder of kept records" 1 "$(ls -d "$CASE_DIR"/traces/*.unresolved | wc -l)"
run catalog add --db "$CASE_DIR/u.db" "$CASE_DIR/traces"
expect_eq "exit code" 0 "$RC"
expect_contains "said so" ".unresolved (the log files of a trace that was not assembled" "$ERR"
expect_eq "only the finished trace" 1 "$(grep -c '^added ' "$CASE_DIR/out")"
run catalog add --db "$CASE_DIR/u.db" "$(ls -d "$CASE_DIR"/traces/*.unresolved)/EngineLog_Header.xml"
expect_contains "a log file named is read" "added" "$OUT"
end

begin "catalog: a file that is not a catalogue is refused and left alone"
printf 'not a database\n' >"$CASE_DIR/notes.db"
run catalog add --db "$CASE_DIR/notes.db" "$CORPUS/Make_match1_"*.xml
expect_eq "exit code" 1 "$RC"
expect_contains "refused" "not a catalogue" "$ERR"
expect_eq "unchanged" "not a database" "$(cat "$CASE_DIR/notes.db")"
sqlite3 "$CASE_DIR/other.db" 'CREATE TABLE things(x); INSERT INTO things VALUES(1);' 2>/dev/null
if [ -f "$CASE_DIR/other.db" ]; then
    run catalog add --db "$CASE_DIR/other.db" "$CORPUS/Make_match1_"*.xml
    expect_contains "another database refused" "not a catalogue" "$ERR"
    expect_eq "its table untouched" 1 "$(sqlite3 "$CASE_DIR/other.db" 'SELECT count(*) FROM sqlite_master')"
fi
run catalog search --db "$CASE_DIR/none.db" misfire
expect_eq "no catalogue: an error, not an empty answer" 2 "$RC"
expect_eq "and not made" no "$([ -e "$CASE_DIR/none.db" ] && echo yes || echo no)"
end

# PostgreSQL: a server of its own in a temporary directory, run as an unprivileged user (the
# server refuses to run as root), listening on a Unix socket there and nowhere else.
PG_BIN=/usr/lib/postgresql/15/bin
PG_PORT=55432
if [ ! -x "$PG_BIN/initdb" ]; then
    echo "SKIP PostgreSQL cases: the postgresql package is not installed ($PG_BIN/initdb missing)"
else
    # Outside $WORK, which only root may enter.
    PG_DIR="$(env -u TMPDIR mktemp -d)"
    chmod 755 "$PG_DIR"
    as_pg=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$PG_DIR"
        as_pg=(runuser -u nobody --)
    fi
    stop_pg() {
        "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate -w stop >/dev/null 2>&1
        rm -rf "$PG_DIR" "$WORK"
    }
    trap stop_pg EXIT
    if "${as_pg[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U tracectl --auth=trust -E UTF8 \
        >"$PG_DIR/initdb.log" 2>&1 &&
        "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w \
            -o "-k $PG_DIR -c listen_addresses= -p $PG_PORT" start >/dev/null; then
        catalogue_cases postgresql
        begin "postgresql: a schema of another kind is refused"
        other_db="$(new_db otherschema)"
        "$PG_BIN/psql" -q "$other_db" -c 'CREATE SCHEMA tracectl; CREATE TABLE tracectl.things(x int);' >/dev/null
        run catalog add --db "$other_db" "$(ls "$CORPUS"/Make_match1_*.xml)"
        expect_eq "exit code" 1 "$RC"
        expect_contains "refused" "not a catalogue" "$ERR"
        run catalog search --db "$(new_db empty)" misfire
        expect_eq "no catalogue yet" 2 "$RC"
        end

        begin "postgresql: a catalogue of the first schema gets its records' words when migrated"
        old_db="$(new_db oldschema)"
        words_trace "$CASE_DIR/w"
        run catalog add --db "$old_db" "$CASE_DIR/w"
        # Back to the first schema: no words column, the text parsed by PostgreSQL.
        "$PG_BIN/psql" -q "$old_db" -c "ALTER TABLE tracectl.records DROP COLUMN words;
            CREATE INDEX records_words ON tracectl.records USING gin(to_tsvector('simple', text));
            UPDATE tracectl.catalog SET value = '1' WHERE key = 'version';" >/dev/null
        search_words_cases "$old_db"
        expect_eq "version" 2 "$("$PG_BIN/psql" -qAt "$old_db" -c "SELECT value FROM tracectl.catalog WHERE key = 'version'")"
        end
    else
        begin "postgresql: the server starts"
        fail "$(cat "$PG_DIR"/*.log)"
        end
    fi
fi

begin "export: every record, one line each, deciphered"
enc="$(ls "$CORPUS"/Make_match4_*.xml)"
plain="$(ls "$CORPUS"/Make_match1_*.xml)"
run export "$plain" "$enc"
expect_eq "exit code" 0 "$RC"
expect_eq "lines" 10 "$(printf '%s\n' "$OUT" | wc -l)"
expect_eq "header records" 4 "$(printf '%s\n' "$OUT" | grep -c '"header":true')"
expect_contains "deciphered" '"code":"P0301"' "$(printf '%s\n' "$OUT" | grep match4 | grep Fault)"
expect_contains "the record's XML in clear" '<Fault session=\"S1\" code=\"P0301\"' "$(printf '%s\n' "$OUT" | grep match4)"
expect_lacks "no token left" "VX3:" "$OUT"
run export -o csv --output "$CASE_DIR/out.csv" "$plain"
expect_eq "csv to a file" 0 "$RC"
expect_eq "csv lines" 6 "$(wc -l <"$CASE_DIR/out.csv")"
expect_contains "csv heading" "trace,record,header,time,level,logger,session,thread,location,element,text,attributes,alert,enciphered,unparsed,cut,xml" "$(head -n 1 "$CASE_DIR/out.csv")"
expect_contains "csv quoting" '"{""session"":""S1"",""code"":""P0301"",""status"":""confirmed""}"' "$(cat "$CASE_DIR/out.csv")"
printf '%064d\n' 7 >"$CASE_DIR/other.key"
chmod 600 "$CASE_DIR/other.key"
run export --key-file "$CASE_DIR/other.key" "$enc"
expect_eq "another key: refused" 3 "$RC"
expect_lacks "no token exported" "VX3:" "$OUT"
expect_contains "and said so" "was enciphered with key" "$ERR"
# The build's own key, when configuring generated it, read from a key file.
key_file="$(grep -s '^TRACEMANAGER_KEY_FILE:' "$BINARY_DIR/CMakeCache.txt" | cut -d= -f2)"
[ -n "$key_file" ] || key_file="$BINARY_DIR/generated/tracemanager.key"
if [ -f "$key_file" ]; then
    run export --key-file "$key_file" "$enc"
    expect_eq "the right key from a file" 0 "$RC"
    expect_contains "deciphered with it" '"code":"P0301"' "$OUT"
    expect_eq "no warning" "" "$ERR"
fi
printf 'xyz\n' >"$CASE_DIR/bad.key"
chmod 600 "$CASE_DIR/bad.key"
run export --key-file "$CASE_DIR/bad.key" "$enc"
expect_eq "a key file without a key" 2 "$RC"
expect_contains "why" "64 hex digits" "$ERR"
head -c 700 "$plain" >"$CASE_DIR/cut.xml"
run export "$CASE_DIR/cut.xml" "$plain"
expect_eq "damaged" 1 "$RC"
expect_contains "named" "cut.xml: not well-formed XML" "$ERR"
expect_contains "the other still exported" "match1" "$OUT"
end

begin "export and catalog add: flat memory, whatever the trace's size"
# A 65 MB trace read within 120 MB of address space, of which the process's libraries take
# about 80: reading the trace whole, or as a tree, would not fit. Sanitizers reserve far more
# address space than that, so their builds skip the case.
if grep -qs '^TRACEMANAGER_SANITIZE:BOOL=ON' "$BINARY_DIR/CMakeCache.txt"; then
    echo "SKIP flat memory: sanitizer build"
else
    awk 'BEGIN {
        print "<?xml version=\"1.0\"?>\n<RTExecLog>\n<TraceStart vin=\"VF1BIG\"/>"
        for (i = 0; i < 400000; i++)
            printf "<Record time=\"2024-05-01 10:00:00.000\" level=\"INFO\" logger=\"Content\"><Message session=\"S1\">Step %d: read a block of the ECU and checked it</Message></Record>\n", i
        print "</RTExecLog>"
    }' >"$CASE_DIR/big.xml"
    (ulimit -v 120000 && "$TRACECTL" export "$CASE_DIR/big.xml" --output "$CASE_DIR/big.jsonl") \
        2>"$CASE_DIR/err"
    expect_eq "export exit code" 0 "$?"
    expect_eq "every record" 400001 "$(wc -l <"$CASE_DIR/big.jsonl")"
    (ulimit -v 120000 && "$TRACECTL" catalog add --db "$CASE_DIR/big.db" "$CASE_DIR/big.xml") \
        >"$CASE_DIR/out" 2>"$CASE_DIR/err"
    expect_eq "add exit code" 0 "$?"
    expect_contains "every record added" "(400001 records)" "$(cat "$CASE_DIR/out")"
fi
end

begin "export: a log file and bare text records"
printf '<Header a="1"/>\n<Message session="S9">bare</Message>\nplain line one\nplain line two\n' >"$CASE_DIR/log.xml"
run export "$CASE_DIR/log.xml"
expect_eq "records" 4 "$(printf '%s\n' "$OUT" | wc -l)"
expect_contains "header" '"header":true,"time":"","level":"","logger":"Header","session":"","thread":"","location":"","element":"Header"' "$OUT"
expect_contains "session of a bare message" '"session":"S9"' "$OUT"
expect_contains "a text line" '"text":"plain line two"' "$OUT"
printf '\xEF\xBB\xBF<Record time="t" level="INFO" logger="Content"><Fault code="P1"><![CDATA[a < b]]> and <Sub>nested</Sub> text</Fault></Record>\n' >"$CASE_DIR/bom.xml"
run export "$CASE_DIR/bom.xml"
expect_eq "a log file with a byte-order mark" 0 "$RC"
expect_contains "CDATA and nested text, joined" '"text":"a < b and nested text","attributes":{"code":"P1"}' "$OUT"
printf '<?xml version="1.0"?>\n<RTExecLog>\n<Record time="x" level="INFO" logger="Content"><Message>one</Message></Record>\n<Record time="x" level="INFO" logger="Content"><Message>tw' >"$CASE_DIR/cut.xml"
run export "$CASE_DIR/cut.xml"
expect_eq "cut short" 1 "$RC"
expect_contains "the records before the fault" '"text":"one"' "$OUT"
expect_lacks "and nothing of the broken one" '"text":"tw' "$OUT"
end

begin "diff: equal traces (one enciphered), changed traces, errors"
plain_dir="$CASE_DIR/p"
enc_dir="$CASE_DIR/e"
session_with 'msg info S1 Content value 1' | record "$plain_dir" same "$TARGET_VIN"
sleep 1
session_with 'msg info S1 Content value 1' | record "$enc_dir" same "$TARGET_VIN" --encipher
session_with 'msg info S1 Content value 2' | record "$CASE_DIR/c" same "$TARGET_VIN"
a="$(ls "$plain_dir"/Make_*.xml)"
b="$(ls "$enc_dir"/Make_*.xml)"
c="$(ls "$CASE_DIR/c"/Make_*.xml)"
run diff "$a" "$b"
expect_eq "equal apart from times, dates and nonces" 0 "$RC"
expect_eq "nothing printed" "" "$OUT"
run diff "$a" "$c"
expect_eq "different" 1 "$RC"
expect_contains "removed" '-<Record level="INFO" logger="Content"><Message session="S1">value 1</Message></Record>' "$OUT"
expect_contains "added" '+<Record level="INFO" logger="Content"><Message session="S1">value 2</Message></Record>' "$OUT"
expect_contains "hunk" "@@ -1,5 +1,5 @@" "$OUT"
run diff "$a" "$CASE_DIR/missing.xml"
expect_eq "missing input" 66 "$RC"
end

finish catalog
