// The catalogue on a PostgreSQL server, for a fleet: many desks and upload servers add at once,
// each trace in a transaction of its own. Records arrive by COPY; the attributes are a jsonb
// column with a GIN index; the words of the text, cut as the SQLite catalogue cuts them
// (TextWords), are an array column with a GIN index, so both backends answer a search alike.
#include "CatalogStore.h"

#include "Output.h"
#include "TextWords.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace tracectl {

namespace {

// Keeps traces and their records in the tracectl schema of a PostgreSQL database through libpq.
// Open connects and brings the schema to the newest version in one transaction; the other calls
// need it to have succeeded. Adding a trace is a fixed sequence: BeginTrace opens a transaction
// and a COPY, AddRecord fills a buffer that Flush sends, and EndTrace closes the COPY and commits,
// while AbortTrace undoes it. The searches and counts share BuildFilters, which turns a query into
// WHERE text and a numbered list of values.
constexpr int kSchemaVersion = 2;
// Must stay equal to the 'format' value the first migration inserts: Migrate refuses a schema
// where the two differ.
constexpr char kFormatMark[] = "tracectl catalog";
// Serialises the creation and migration of the schema between tools that start at once.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7305873012)";

// Entry n takes the schema from version n to n + 1, so a database at version 1 runs only the
// second. A database past an entry does not run it again, so a change to the schema needs a new
// entry at the end.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE tracectl.catalog(key text PRIMARY KEY, value text NOT NULL);"
    "CREATE TABLE tracectl.traces(id bigserial PRIMARY KEY, hash text NOT NULL UNIQUE,"
    " file text NOT NULL, size bigint NOT NULL, status text NOT NULL DEFAULT '',"
    " brand text NOT NULL DEFAULT '', internal_name text NOT NULL DEFAULT '',"
    " vin text NOT NULL DEFAULT '', started text NOT NULL DEFAULT '',"
    " ended text NOT NULL DEFAULT '', upload_name text NOT NULL DEFAULT '',"
    " records bigint NOT NULL DEFAULT 0, added text NOT NULL);"
    "CREATE INDEX traces_vin ON tracectl.traces(vin);"
    "CREATE INDEX traces_brand ON tracectl.traces(brand);"
    "CREATE INDEX traces_file ON tracectl.traces(file);"
    "CREATE TABLE tracectl.records(id bigserial PRIMARY KEY,"
    " trace_id bigint NOT NULL REFERENCES tracectl.traces(id) ON DELETE CASCADE,"
    " seq bigint NOT NULL, header boolean NOT NULL, time text NOT NULL, level text NOT NULL,"
    " level_rank integer NOT NULL, logger text NOT NULL, session text NOT NULL,"
    " element text NOT NULL, text text NOT NULL, attributes text NOT NULL,"
    " attrs jsonb NOT NULL);"
    "CREATE INDEX records_trace ON tracectl.records(trace_id, seq);"
    "CREATE INDEX records_attrs ON tracectl.records USING gin(attrs jsonb_path_ops);"
    "CREATE INDEX records_words ON tracectl.records USING gin(to_tsvector('simple', text));"
    "INSERT INTO tracectl.catalog(key, value) VALUES('format', 'tracectl catalog'),"
    " ('version', '1');",
    // 1 -> 2: the words as the SQLite index cuts them, instead of PostgreSQL's own parser
    // (which kept "café" from "cafe" and split other hyphens). The records already there get
    // their words from FillWords.
    "ALTER TABLE tracectl.records ADD COLUMN words text[] NOT NULL DEFAULT '{}';"
    "DROP INDEX tracectl.records_words;"
    "CREATE INDEX records_words ON tracectl.records USING gin(words);",
};
/// The schema version whose migration adds the words of the records already catalogued.
constexpr int kWordsVersion = 2;
constexpr int kMigrationCount = sizeof kMigrations / sizeof kMigrations[0];
// Migrate uses the version as index into the array, so a version without its migration would read
// past the end.
static_assert(kMigrationCount == kSchemaVersion, "one migration for each schema version");

struct ResultFree {
    void operator()(PGresult* i_pResult) const { PQclear(i_pResult); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// COPY's text format: backslash, tab, line feed and carriage return escaped.
void AppendCopyField(std::string& io_sLine, const std::string& i_sValue) {
    // Tab separates the columns and line feed the rows, so an unescaped one would shift the data
    // after it. Escaping the backslash also keeps a text of \N from being read as NULL.
    for (char c : i_sValue) {
        switch (c) {
        case '\\':
            io_sLine += "\\\\";
            break;
        case '\t':
            io_sLine += "\\t";
            break;
        case '\n':
            io_sLine += "\\n";
            break;
        case '\r':
            io_sLine += "\\r";
            break;
        default:
            io_sLine.push_back(c);
        }
    }
}

// The words as an array literal: each element quoted, its quotes and backslashes escaped.
std::string WordsArray(const std::vector<std::string>& i_vecWords) {
    // The words a and b"c give {"a","b\"c"}, and no words give {}. The quotes keep commas, braces
    // and the word NULL inside an element as plain text.
    std::string sArray = "{";
    for (const std::string& sWord : i_vecWords) {
        sArray += sArray.size() > 1 ? ",\"" : "\"";
        for (char c : sWord) {
            if (c == '"' || c == '\\') {
                sArray.push_back('\\');
            }
            sArray.push_back(c);
        }
        sArray.push_back('"');
    }
    return sArray + "}";
}

// The text and its values belong together: $n stands for m_vecValues[n - 1], so values may only be
// appended. Each condition starts with AND, so the text has to follow another condition, such as
// WHERE true.
struct QuerySql {
    std::string m_sWhere;
    std::vector<std::string> m_vecValues;
};

// Only fixed texts are joined here; every value of the query is a parameter ($1, $2, ...).
QuerySql BuildFilters(const CatalogQuery& i_oQuery) {
    QuerySql oSql;
    const auto Next = [&](const std::string& i_sValue) {
        oSql.m_vecValues.push_back(i_sValue);
        return "$" + std::to_string(oSql.m_vecValues.size());
    };
    if (!i_oQuery.m_sText.empty()) {
        // Every word must be among the record's words, as in the SQLite catalogue; a prefix
        // among the beginnings of its words.
        std::vector<std::string> vecExact;
        for (const SearchWord& oWord : SearchWords(i_oQuery.m_sText)) {
            if (!oWord.m_bPrefix) {
                vecExact.push_back(oWord.m_sWord);
                continue;
            }
            // One value serves both places where the prefix stands. Comparing with left() keeps %
            // and _ as ordinary characters, which LIKE would not: for eng the word engine passes,
            // since its first three characters are eng.
            const std::string sPrefix = Next(oWord.m_sWord);
            oSql.m_sWhere += " AND EXISTS (SELECT 1 FROM unnest(r.words) AS w(word) WHERE "
                             "left(w.word, length(";
            oSql.m_sWhere += sPrefix;
            oSql.m_sWhere += ")) = ";
            oSql.m_sWhere += sPrefix;
            oSql.m_sWhere += ")";
        }
        if (!vecExact.empty()) {
            // Containment asks for all the whole words at once, in whatever order, and is a form
            // the GIN index on words can serve; the EXISTS above looks through a record's words
            // one by one.
            oSql.m_sWhere += " AND r.words @> " + Next(WordsArray(vecExact)) + "::text[]";
        }
    }
    for (const auto& oWhere : i_oQuery.m_vecWhere) {
        if (oWhere.first == "session") {
            oSql.m_sWhere += " AND r.session = " + Next(oWhere.second);
            continue;
        }
        // Name and whole value must both be equal: code and 17 ask for {"code": "17"} inside
        // attrs. The casts give the parameters a type, which jsonb_build_object does not determine
        // by itself.
        const std::string sName = Next(oWhere.first);
        oSql.m_sWhere += " AND r.attrs @> jsonb_build_object(" + sName + "::text, " +
                         Next(oWhere.second) + "::text)";
    }
    if (!i_oQuery.m_sVIN.empty()) {
        oSql.m_sWhere += " AND t.vin = " + Next(i_oQuery.m_sVIN);
    }
    if (!i_oQuery.m_sBrand.empty()) {
        oSql.m_sWhere += " AND t.brand = " + Next(i_oQuery.m_sBrand);
    }
    if (!i_oQuery.m_sSince.empty()) {
        // A record without a time counts as happening at the start of its trace. The C collation
        // compares the texts byte by byte, so the bound has to be written in the same form as the
        // stored times.
        oSql.m_sWhere += " AND (CASE r.time WHEN '' THEN t.started ELSE r.time END) COLLATE \"C\""
                         " >= " +
                         Next(i_oQuery.m_sSince);
    }
    if (!i_oQuery.m_sUntil.empty()) {
        oSql.m_sWhere += " AND (CASE r.time WHEN '' THEN t.started ELSE r.time END) COLLATE \"C\""
                         " <= " +
                         Next(i_oQuery.m_sUntil);
    }
    if (!i_oQuery.m_sLogger.empty()) {
        // Takes the logger itself and those below it: app.net finds app.net and app.net.tcp. Of
        // app.network the first 8 characters are "app.netw", which differs from "app.net.", so it
        // is left out.
        const std::string sLogger = Next(i_oQuery.m_sLogger);
        oSql.m_sWhere += " AND (r.logger = " + sLogger + " OR left(r.logger, length(" + sLogger +
                         ") + 1) = " + sLogger + " || '.')";
    }
    if (!i_oQuery.m_sSession.empty()) {
        oSql.m_sWhere += " AND r.session = " + Next(i_oQuery.m_sSession);
    }
    if (i_oQuery.m_iLevelRank > 0) {
        oSql.m_sWhere +=
            " AND r.level_rank >= " + Next(std::to_string(i_oQuery.m_iLevelRank)) + "::integer";
    }
    return oSql;
}

// The query's limit, after its ORDER BY.
std::string LimitSql(const CatalogQuery& i_oQuery, QuerySql& io_oSql) {
    // A limit of 0 means none. This has to run after BuildFilters and before the values go to
    // Query, as it adds one itself: after three filter values the limit is $4.
    if (i_oQuery.m_uiLimit == 0) {
        return "";
    }
    io_oSql.m_vecValues.push_back(std::to_string(i_oQuery.m_uiLimit));
    return " LIMIT $" + std::to_string(io_oSql.m_vecValues.size()) + "::bigint";
}

// ReadTrace reads these by position, 0 to 11, and Search counts on from 12 for the record's own
// columns, so a column added or moved here has to be followed in both. The statement must name the
// traces table t.
const char kTraceColumns[] = "t.hash, t.file, t.size, t.status, t.brand, t.internal_name, t.vin,"
                             " t.started, t.ended, t.upload_name, t.records, t.added";

CatalogTrace ReadTrace(const PGresult* i_pResult, int i_iRow) {
    const auto Get = [&](int i_iColumn) {
        return std::string(PQgetvalue(i_pResult, i_iRow, i_iColumn));
    };
    CatalogTrace oTrace;
    oTrace.m_sHash = Get(0);
    oTrace.m_sFile = Get(1);
    oTrace.m_uiSize = std::strtoull(Get(2).c_str(), nullptr, 10);
    oTrace.m_sStatus = Get(3);
    oTrace.m_sBrand = Get(4);
    oTrace.m_sInternalName = Get(5);
    oTrace.m_sVIN = Get(6);
    oTrace.m_sStarted = Get(7);
    oTrace.m_sEnded = Get(8);
    oTrace.m_sUploadName = Get(9);
    oTrace.m_uiRecords = std::strtoull(Get(10).c_str(), nullptr, 10);
    oTrace.m_sAdded = Get(11);
    return oTrace;
}

class C_PostgresCatalog : public C_CatalogStore {
public:
    // The server rolls back a transaction still open when the connection closes, so a trace
    // without its EndTrace leaves nothing behind.
    ~C_PostgresCatalog() override { PQfinish(m_pConnection); }

    // Call it once, before the other methods. After a failed connection the object is kept for the
    // destructor to free, since the error text is read from it.
    bool Open(const std::string& i_sDatabase, bool i_bCreate, std::string& o_sError) override {
        m_pConnection = PQconnectdb(i_sDatabase.c_str());
        if (PQstatus(m_pConnection) != CONNECTION_OK) {
            o_sError = Error();
            return false;
        }
        // BEGIN makes the lock and all migration steps one unit: other tools see the schema either
        // as it was or finished.
        if (!Execute("SET client_min_messages = warning", o_sError) ||
            !Execute("BEGIN", o_sError)) {
            return false;
        }
        if (!Migrate(i_bCreate, o_sError)) {
            std::string sIgnored;
            Execute("ROLLBACK", sIgnored);
            return false;
        }
        return Execute("COMMIT", o_sError);
    }

    // A new trace returns true with the transaction and the COPY left open. A known hash returns
    // true with o_bKnown set and the transaction already ended, so AddRecord and EndTrace must not
    // follow.
    bool BeginTrace(const CatalogTrace& i_oTrace, bool& o_bKnown, std::string& o_sError) override {
        o_bKnown = false;
        if (!Execute("BEGIN", o_sError)) {
            return false;
        }
        // A concurrent add of the same content waits here for the other to end, then finds it.
        Result pInsert =
            Query("INSERT INTO tracectl.traces(hash, file, size, status, added)"
                  " VALUES($1, $2, $3::bigint, $4, $5) ON CONFLICT (hash) DO NOTHING"
                  " RETURNING id",
                  {i_oTrace.m_sHash, i_oTrace.m_sFile, std::to_string(i_oTrace.m_uiSize),
                   i_oTrace.m_sStatus, i_oTrace.m_sAdded},
                  o_sError);
        if (!pInsert) {
            AbortTrace();
            return false;
        }
        // RETURNING gives no row when the insert was skipped, so an empty result means the hash
        // was there. That trace keeps its file name and records; only a status that is not empty
        // replaces the old one.
        if (PQntuples(pInsert.get()) == 0) {
            o_bKnown = true;
            if (!i_oTrace.m_sStatus.empty() &&
                !Query("UPDATE tracectl.traces SET status = $1 WHERE hash = $2",
                       {i_oTrace.m_sStatus, i_oTrace.m_sHash}, o_sError)) {
                AbortTrace();
                return false;
            }
            return Execute("COMMIT", o_sError);
        }
        m_sTraceId = PQgetvalue(pInsert.get(), 0, 0);
        m_uiRecords = 0;
        Result pCopy(PQexec(m_pConnection,
                            "COPY tracectl.records(trace_id, seq, header, time, level, level_rank,"
                            " logger, session, element, text, attributes, attrs, words)"
                            " FROM STDIN"));
        // PGRES_COPY_IN says the server now waits for rows. Until EndCopy the connection takes no
        // other statement, which m_bCopying records for AbortTrace.
        if (PQresultStatus(pCopy.get()) != PGRES_COPY_IN) {
            o_sError = Error();
            AbortTrace();
            return false;
        }
        m_bCopying = true;
        m_sBuffer.clear();
        return true;
    }

    // Appends one line in the column order of the COPY statement in BeginTrace; the two must
    // change together. It returns false only when sending fails: an error the server finds in a
    // row comes out when EndCopy collects the result.
    bool AddRecord(const TraceRecord& i_oRecord, std::string& o_sError) override {
        const std::string sAttributes = AttributesObject(i_oRecord);
        m_sBuffer += m_sTraceId;
        m_sBuffer += '\t';
        m_sBuffer += std::to_string(i_oRecord.m_uiIndex);
        m_sBuffer += i_oRecord.m_bHeader ? "\tt\t" : "\tf\t";
        for (const std::string* pField : {&i_oRecord.m_sTime, &i_oRecord.m_sLevel}) {
            AppendCopyField(m_sBuffer, *pField);
            m_sBuffer += '\t';
        }
        m_sBuffer += std::to_string(LevelRank(i_oRecord.m_sLevel));
        // Here the tab goes before each field, as the rank left none behind it. The attributes are
        // written twice: to the text column, which Search returns, and to the jsonb column, which
        // the filters and the count by code use.
        for (const std::string* pField :
             {&i_oRecord.m_sLogger, &i_oRecord.m_sSession, &i_oRecord.m_sElement,
              &i_oRecord.m_sText, &sAttributes, &sAttributes}) {
            m_sBuffer += '\t';
            AppendCopyField(m_sBuffer, *pField);
        }
        m_sBuffer += '\t';
        AppendCopyField(m_sBuffer, WordsArray(TextWords(i_oRecord.m_sText)));
        m_sBuffer += '\n';
        ++m_uiRecords;
        // Lines are sent once 1 MiB (1 << 20 = 1048576 bytes) has gathered, so the buffer does not
        // grow with the number of records.
        return m_sBuffer.size() < (1U << 20) || Flush(o_sError);
    }

    // Flush has to come first, since EndCopy drops whatever is still buffered, and the COPY must
    // be over before the UPDATE can run. The number of records is the one counted by AddRecord,
    // not the one in i_oTrace.
    bool EndTrace(const CatalogTrace& i_oTrace, std::string& o_sError) override {
        if (!Flush(o_sError) || !EndCopy(nullptr, o_sError)) {
            AbortTrace();
            return false;
        }
        if (!Query("UPDATE tracectl.traces SET brand = $1, internal_name = $2, vin = $3,"
                   " started = $4, ended = $5, upload_name = $6, records = $7::bigint"
                   " WHERE id = $8::bigint",
                   {i_oTrace.m_sBrand, i_oTrace.m_sInternalName, i_oTrace.m_sVIN,
                    i_oTrace.m_sStarted, i_oTrace.m_sEnded, i_oTrace.m_sUploadName,
                    std::to_string(m_uiRecords), m_sTraceId},
                   o_sError) ||
            !Execute("COMMIT", o_sError)) {
            AbortTrace();
            return false;
        }
        return true;
    }

    // An open COPY is ended with a failure text first, as ROLLBACK could not run during it. The
    // rollback then removes the trace's row and its records together. Errors go to a local string,
    // so the caller's first message stays in place.
    void AbortTrace() override {
        std::string sIgnored;
        if (m_bCopying) {
            EndCopy("the trace could not be read", sIgnored);
        }
        Execute("ROLLBACK", sIgnored);
    }

    bool ListTraces(std::vector<CatalogTrace>& o_vecTraces, std::string& o_sError) override {
        Result pList = Query(std::string("SELECT ") + kTraceColumns +
                                 " FROM tracectl.traces t ORDER BY t.file COLLATE \"C\", t.id",
                             {}, o_sError);
        if (!pList) {
            return false;
        }
        for (int iRow = 0; iRow < PQntuples(pList.get()); ++iRow) {
            o_vecTraces.push_back(ReadTrace(pList.get(), iRow));
        }
        return true;
    }

    // The key may be a file or a hash. Files are not unique, so several traces can go at once, and
    // their records go with them through ON DELETE CASCADE. No match is a success with o_uiRemoved
    // at 0.
    bool RemoveTrace(const std::string& i_sKey, std::uint64_t& o_uiRemoved,
                     std::string& o_sError) override {
        Result pDelete =
            Query("DELETE FROM tracectl.traces WHERE file = $1 OR hash = $1", {i_sKey}, o_sError);
        if (!pDelete) {
            return false;
        }
        o_uiRemoved = std::strtoull(PQcmdTuples(pDelete.get()), nullptr, 10);
        return true;
    }

    // Calls i_fnFound for each record, ordered by file, trace and sequence. The whole result is in
    // memory before the first call, so the query's limit is what bounds it; the callback has no
    // way to stop the loop.
    bool Search(const CatalogQuery& i_oQuery,
                const std::function<void(const CatalogRecord&)>& i_fnFound,
                std::string& o_sError) override {
        QuerySql oSql = BuildFilters(i_oQuery);
        const std::string sLimit = LimitSql(i_oQuery, oSql);
        Result pSearch =
            Query(std::string("SELECT ") + kTraceColumns +
                      ", r.seq, r.header, r.time, r.level, r.logger, r.session,"
                      " r.element, r.text, r.attributes FROM tracectl.records r"
                      " JOIN tracectl.traces t ON t.id = r.trace_id WHERE true" +
                      oSql.m_sWhere + " ORDER BY t.file COLLATE \"C\", t.id, r.seq" + sLimit,
                  oSql.m_vecValues, o_sError);
        if (!pSearch) {
            return false;
        }
        for (int iRow = 0; iRow < PQntuples(pSearch.get()); ++iRow) {
            CatalogRecord oRecord;
            oRecord.m_oTrace = ReadTrace(pSearch.get(), iRow);
            const auto Get = [&](int i_iColumn) {
                return std::string(PQgetvalue(pSearch.get(), iRow, i_iColumn));
            };
            oRecord.m_uiIndex = std::strtoull(Get(12).c_str(), nullptr, 10);
            oRecord.m_bHeader = Get(13) == "t";
            oRecord.m_sTime = Get(14);
            oRecord.m_sLevel = Get(15);
            oRecord.m_sLogger = Get(16);
            oRecord.m_sSession = Get(17);
            oRecord.m_sElement = Get(18);
            oRecord.m_sText = Get(19);
            oRecord.m_sAttributes = Get(20);
            i_fnFound(oRecord);
        }
        return true;
    }

    // Filters on records but returns traces: IN gives a trace once however many of its records
    // match, and the limit counts traces. The inner t hides the outer one, so the filters apply to
    // the joined trace.
    bool SearchTraces(const CatalogQuery& i_oQuery, std::vector<CatalogTrace>& o_vecTraces,
                      std::string& o_sError) override {
        QuerySql oSql = BuildFilters(i_oQuery);
        const std::string sLimit = LimitSql(i_oQuery, oSql);
        Result pSearch = Query(std::string("SELECT ") + kTraceColumns +
                                   " FROM tracectl.traces t WHERE t.id IN (SELECT r.trace_id FROM"
                                   " tracectl.records r JOIN tracectl.traces t ON t.id ="
                                   " r.trace_id WHERE true" +
                                   oSql.m_sWhere + ") ORDER BY t.file COLLATE \"C\", t.id" + sLimit,
                               oSql.m_vecValues, o_sError);
        if (!pSearch) {
            return false;
        }
        for (int iRow = 0; iRow < PQntuples(pSearch.get()); ++iRow) {
            o_vecTraces.push_back(ReadTrace(pSearch.get(), iRow));
        }
        return true;
    }

    // Groups the matching records by one key and counts records and distinct traces: three records
    // with the same key, two of them in one trace, give 3 and 2. The largest count comes first,
    // ties go by key, and the limit counts keys.
    bool Count(const CatalogQuery& i_oQuery, CatalogStatsKey i_eKey,
               std::vector<CatalogCount>& o_vecCounts, std::string& o_sError) override {
        QuerySql oSql = BuildFilters(i_oQuery);
        const char* sKey = "r.logger";
        switch (i_eKey) {
        case CatalogStatsKey::Code:
            // This is NULL for a record without the attribute. The comparison k <> '' is then not
            // true, so such records drop out just as those with an empty key do.
            sKey = "r.attrs->>'code'";
            break;
        case CatalogStatsKey::VIN:
            sKey = "t.vin";
            break;
        case CatalogStatsKey::Day:
            // The first ten characters of the time, with the trace's start standing in for a
            // missing time as in the filters.
            sKey = "left(CASE r.time WHEN '' THEN t.started ELSE r.time END, 10)";
            break;
        case CatalogStatsKey::Level:
            sKey = "r.level";
            break;
        case CatalogStatsKey::Logger:
            break;
        }
        const std::string sLimit = LimitSql(i_oQuery, oSql);
        Result pCount = Query(std::string("SELECT k, count(*), count(DISTINCT trace_id) FROM"
                                          " (SELECT ") +
                                  sKey +
                                  " AS k, r.trace_id AS trace_id FROM tracectl.records r"
                                  " JOIN tracectl.traces t ON t.id = r.trace_id WHERE true" +
                                  oSql.m_sWhere +
                                  ") AS s WHERE k <> '' GROUP BY k ORDER BY 2 DESC,"
                                  " k COLLATE \"C\"" +
                                  sLimit,
                              oSql.m_vecValues, o_sError);
        if (!pCount) {
            return false;
        }
        for (int iRow = 0; iRow < PQntuples(pCount.get()); ++iRow) {
            CatalogCount oCount;
            oCount.m_sKey = PQgetvalue(pCount.get(), iRow, 0);
            oCount.m_uiRecords = std::strtoull(PQgetvalue(pCount.get(), iRow, 1), nullptr, 10);
            oCount.m_uiTraces = std::strtoull(PQgetvalue(pCount.get(), iRow, 2), nullptr, 10);
            o_vecCounts.push_back(oCount);
        }
        return true;
    }

private:
    // The text belongs to the last operation on the connection, so it has to be read before the
    // next one runs. libpq ends it with a line feed, which is cut off here.
    std::string Error() const {
        std::string sError = PQerrorMessage(m_pConnection);
        while (!sError.empty() && (sError.back() == '\n' || sError.back() == ' ')) {
            sError.pop_back();
        }
        return sError;
    }

    // For fixed SQL without values. PQexec takes several statements in one text, as the migrations
    // need, and stops at the first that fails. Tuples count as success because the schema lock is
    // a SELECT.
    bool Execute(const char* i_sSql, std::string& o_sError) {
        Result pResult(PQexec(m_pConnection, i_sSql));
        const ExecStatusType eStatus = PQresultStatus(pResult.get());
        if (eStatus != PGRES_COMMAND_OK && eStatus != PGRES_TUPLES_OK) {
            o_sError = Error();
            return false;
        }
        return true;
    }

    // Returns null and sets o_sError on failure, otherwise the result, which may have no rows.
    // Values go as text, their types left to the server or to casts in the SQL. PQexecParams takes
    // a single statement only.
    Result Query(const std::string& i_sSql, const std::vector<std::string>& i_vecValues,
                 std::string& o_sError) {
        std::vector<const char*> vecValues;
        vecValues.reserve(i_vecValues.size());
        for (const std::string& sValue : i_vecValues) {
            vecValues.push_back(sValue.c_str());
        }
        Result pResult(PQexecParams(m_pConnection, i_sSql.c_str(),
                                    static_cast<int>(vecValues.size()), nullptr, vecValues.data(),
                                    nullptr, nullptr, 0));
        const ExecStatusType eStatus = PQresultStatus(pResult.get());
        if (eStatus != PGRES_COMMAND_OK && eStatus != PGRES_TUPLES_OK) {
            o_sError = Error();
            return Result();
        }
        return pResult;
    }

    bool Flush(std::string& o_sError) {
        if (!m_sBuffer.empty() && PQputCopyData(m_pConnection, m_sBuffer.data(),
                                                static_cast<int>(m_sBuffer.size())) != 1) {
            o_sError = Error();
            return false;
        }
        m_sBuffer.clear();
        return true;
    }

    // A null i_sFailure completes the COPY; a text makes the server fail it, and the method then
    // returns false. m_bCopying is cleared first, so an AbortTrace after a failure here does not
    // end the COPY a second time.
    bool EndCopy(const char* i_sFailure, std::string& o_sError) {
        m_bCopying = false;
        m_sBuffer.clear();
        bool bDone = PQputCopyEnd(m_pConnection, i_sFailure) == 1;
        // Results have to be read until null, or the connection refuses the next command. The
        // outcome of the COPY arrives here, and with it an error in one of its rows.
        while (PGresult* pResult = PQgetResult(m_pConnection)) {
            if (PQresultStatus(pResult) != PGRES_COMMAND_OK) {
                bDone = false;
            }
            PQclear(pResult);
        }
        if (!bDone) {
            o_sError = Error();
        }
        return bDone && i_sFailure == nullptr;
    }

    // Runs inside Open's transaction, whose end also releases the lock. Version 0 stands for a
    // schema that is not there, and only then does i_bCreate matter: an older catalogue is
    // migrated either way. From version 1 the second migration runs, then FillWords; from version
    // 0 both migrations run without it.
    bool Migrate(bool i_bCreate, std::string& o_sError) {
        if (!Execute(kSchemaLock, o_sError)) {
            return false;
        }
        // to_regclass gives NULL for a missing table, where naming the table itself would be an
        // error and break the transaction.
        Result pExists = Query("SELECT to_regclass('tracectl.catalog') IS NOT NULL", {}, o_sError);
        if (!pExists) {
            return false;
        }
        int iVersion = 0;
        if (std::string(PQgetvalue(pExists.get(), 0, 0)) == "t") {
            Result pMarks =
                Query("SELECT (SELECT value FROM tracectl.catalog WHERE key = 'format'),"
                      " (SELECT value FROM tracectl.catalog WHERE key = 'version')",
                      {}, o_sError);
            if (!pMarks) {
                return false;
            }
            if (std::string(PQgetvalue(pMarks.get(), 0, 0)) != kFormatMark) {
                o_sError = "not a catalogue (the schema tracectl holds something else)";
                return false;
            }
            iVersion = std::atoi(PQgetvalue(pMarks.get(), 0, 1));
        } else {
            Result pSchema = Query("SELECT to_regnamespace('tracectl') IS NOT NULL", {}, o_sError);
            if (!pSchema) {
                return false;
            }
            // A schema of this name without the catalog table is not taken over, even when
            // i_bCreate is set.
            if (std::string(PQgetvalue(pSchema.get(), 0, 0)) == "t") {
                o_sError = "not a catalogue (the schema tracectl holds something else)";
                return false;
            }
            if (!i_bCreate) {
                o_sError = "no catalogue there yet (tracectl catalog add makes one)";
                return false;
            }
            if (!Execute("CREATE SCHEMA tracectl", o_sError)) {
                return false;
            }
        }
        if (iVersion > kSchemaVersion) {
            o_sError = "made by a newer tracectl (schema version " + std::to_string(iVersion) + ")";
            return false;
        }
        for (int iStep = iVersion; iStep < kSchemaVersion; ++iStep) {
            // iStep + 1 is the version being reached. A catalogue created just now has no records,
            // so FillWords is left out when iVersion is 0.
            if (!Execute(kMigrations[iStep], o_sError) ||
                (iStep + 1 == kWordsVersion && iVersion > 0 && !FillWords(o_sError))) {
                return false;
            }
        }
        // Needed after creation too, as the first migration writes version 1.
        return iVersion == kSchemaVersion ||
               Query("UPDATE tracectl.catalog SET value = $1 WHERE key = 'version'",
                     {std::to_string(kSchemaVersion)}, o_sError) != nullptr;
    }

    // The words of the records catalogued before they had any, a batch at a time by id.
    bool FillWords(std::string& o_sError) {
        // Ids from bigserial start at 1, so 0 lies before them. sAfter ends a batch as its last
        // id, where the next begins: 2500 records take batches of 1000, 1000 and 500, and an empty
        // fourth ends the loop.
        std::string sAfter = "0";
        while (true) {
            Result pBatch = Query("SELECT id, text FROM tracectl.records WHERE id > $1::bigint"
                                  " ORDER BY id LIMIT 1000",
                                  {sAfter}, o_sError);
            if (!pBatch) {
                return false;
            }
            const int iRows = PQntuples(pBatch.get());
            if (iRows == 0) {
                return true;
            }
            for (int iRow = 0; iRow < iRows; ++iRow) {
                sAfter = PQgetvalue(pBatch.get(), iRow, 0);
                if (!Query("UPDATE tracectl.records SET words = $1::text[] WHERE id = $2::bigint",
                           {WordsArray(TextWords(PQgetvalue(pBatch.get(), iRow, 1))), sAfter},
                           o_sError)) {
                    return false;
                }
            }
        }
    }

    PGconn* m_pConnection = nullptr;
    std::string m_sTraceId;
    std::uint64_t m_uiRecords = 0;
    bool m_bCopying = false;
    std::string m_sBuffer;
};

} // namespace

std::unique_ptr<C_CatalogStore> MakeCatalogPostgres() {
    return std::make_unique<C_PostgresCatalog>();
}

} // namespace tracectl
