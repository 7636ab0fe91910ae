// The catalogue in one SQLite file: WAL mode for readers beside writers, a busy timeout for
// concurrent adds, FTS5 for the records' text. A trace is added under the write lock in one
// transaction, so its records have consecutive ids: the trace keeps their range, which serves
// as the index from a trace to its records.
#include "SqliteCatalog.h"

#include "Output.h"

#include <sqlite3.h>

#include <cstring>
#include <unordered_map>
#include <utility>

namespace tracectl {

namespace {

// Stores traces and their records in an SQLite database and turns a query into SQL over them. A
// catalogue is opened and brought to the current schema before anything else runs, which also
// prepares the insert statements that adding reuses. Adding goes BeginTrace, AddRecord for each
// record, then EndTrace, all in one transaction; the trace id, record count and id range kept in
// Impl carry over between those calls. Search, SearchTraces and Count share one filter builder and
// differ only in the SELECT around it. Reads and removals find a trace's records through its
// stored id range.
constexpr int kSchemaVersion = 1;
// Must stay equal to the text the first migration inserts under the key 'format': Migrate compares
// the two, and refuses a catalogue whose mark differs.
constexpr char kFormatMark[] = "tracectl catalog";
// An add holds the write lock for one whole trace, which takes seconds for a large one: the
// others wait that long rather than fail.
constexpr int kBusyTimeoutMs = 600000;

// Each entry brings the schema from its index to the next version; the tool runs those the
// file lacks, in one transaction.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE catalog(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE traces(id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, file TEXT NOT NULL,"
    " size INTEGER NOT NULL, status TEXT NOT NULL DEFAULT '', brand TEXT NOT NULL DEFAULT '',"
    " internal_name TEXT NOT NULL DEFAULT '', vin TEXT NOT NULL DEFAULT '',"
    " started TEXT NOT NULL DEFAULT '', ended TEXT NOT NULL DEFAULT '',"
    " upload_name TEXT NOT NULL DEFAULT '', records INTEGER NOT NULL DEFAULT 0,"
    " added TEXT NOT NULL, first_record INTEGER NOT NULL DEFAULT 0,"
    " last_record INTEGER NOT NULL DEFAULT -1);"
    "CREATE INDEX traces_vin ON traces(vin);"
    "CREATE INDEX traces_brand ON traces(brand);"
    "CREATE INDEX traces_file ON traces(file);"
    "CREATE TABLE records(id INTEGER PRIMARY KEY,"
    " trace_id INTEGER NOT NULL,"
    " seq INTEGER NOT NULL, header INTEGER NOT NULL, time TEXT NOT NULL, level TEXT NOT NULL,"
    " level_rank INTEGER NOT NULL, logger TEXT NOT NULL, session TEXT NOT NULL,"
    " element TEXT NOT NULL, text TEXT NOT NULL, attributes TEXT NOT NULL);"
    "CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    // The key is the index: a search by name and value reads it alone.
    "CREATE TABLE attributes(name_id INTEGER NOT NULL, value TEXT NOT NULL,"
    " record_id INTEGER NOT NULL, PRIMARY KEY(name_id, value, record_id)) WITHOUT ROWID;"
    // Each word is searched as a phrase of its own, so the index needs no positions: detail=none
    // halves its size and its cost per record.
    "CREATE VIRTUAL TABLE records_text USING fts5(text, content='records', content_rowid='id',"
    " detail=none, columnsize=0);"
    "INSERT INTO catalog(key, value) VALUES('format', 'tracectl catalog');",
};
// Array size over element size, so 1 for the single entry. A schema change appends an entry and
// raises kSchemaVersion with it; entries already there stay as they are, since existing files have
// run them.
constexpr int kMigrationCount = sizeof kMigrations / sizeof kMigrations[0];
static_assert(kMigrationCount == kSchemaVersion, "one migration for each schema version");

struct StatementFree {
    void operator()(sqlite3_stmt* i_pStatement) const { sqlite3_finalize(i_pStatement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// Copies the text out, because SQLite's pointer is good only until the statement is stepped, reset
// or finalised. A NULL column reads as an empty string.
std::string Column(sqlite3_stmt* i_pStatement, int i_iColumn) {
    const unsigned char* pText = sqlite3_column_text(i_pStatement, i_iColumn);
    return pText != nullptr ? reinterpret_cast<const char*>(pText) : "";
}

// Every statement is stepped while the strings bound to it live, so SQLite need not copy them.
void Bind(sqlite3_stmt* i_pStatement, int i_iIndex, const std::string& i_sValue) {
    // An empty std::string still has a non-null data pointer, so it is bound as empty text and not
    // as NULL, which the NOT NULL columns would reject. The pointer stays bound after a reset, so
    // a reused statement needs its parameters bound anew before the next step.
    sqlite3_bind_text(i_pStatement, i_iIndex, i_sValue.data(), static_cast<int>(i_sValue.size()),
                      SQLITE_STATIC);
}

void Bind(sqlite3_stmt* i_pStatement, int i_iIndex, std::int64_t i_iValue) {
    sqlite3_bind_int64(i_pStatement, i_iIndex, i_iValue);
}

// The filters of a search as SQL with placeholders: only fixed texts are joined here, every
// value of the query is bound.
struct QuerySql {
    // Each clause begins with " AND ", to be appended to a statement that ends in "WHERE 1"; with
    // no filters the text is empty and that statement stands by itself.
    std::string m_sWhere;
    // In the order of their placeholders in m_sWhere; a clause added without its value, or in
    // another order, would shift the values that follow.
    std::vector<std::string> m_vecValues;
    std::vector<std::int64_t> m_vecNumbers; ///< bound after the texts, in order
};

// The full-text query of the words: each a string of its own, as the tokenizer gave it back, so
// no query is a phrase (which an index without positions cannot answer), and nothing a user
// typed reads as an operator; "word"* is the words that begin with it.
std::string MatchExpression(const std::string& i_sText) {
    // A blank between two strings means AND in FTS5, so a record has to hold all of the words. The
    // word disk and the prefix err give "disk" "err"*.
    std::string sMatch;
    for (const SearchWord& oWord : SearchWords(i_sText)) {
        if (!sMatch.empty()) {
            sMatch += ' ';
        }
        sMatch += '"';
        for (char c : oWord.m_sWord) {
            // Inside an FTS5 string a quote is written twice; a single one would end the string
            // early and leave the rest to be read as query syntax.
            sMatch += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        sMatch += oWord.m_bPrefix ? "\"*" : "\"";
    }
    return sMatch;
}

// Turns the filled-in fields of a query into clauses on the aliases r (records) and t (traces),
// which the statement around them must define. Empty fields add nothing, and the clauses are
// joined by AND. Clauses with text values come first and the numeric one last, because BindQuery
// binds all texts before all numbers.
QuerySql BuildFilters(const CatalogQuery& i_oQuery) {
    QuerySql oSql;
    // For clauses with exactly one placeholder; those with more append to both members by hand.
    const auto Add = [&](const char* i_sClause, const std::string& i_sValue) {
        oSql.m_sWhere += i_sClause;
        oSql.m_vecValues.push_back(i_sValue);
    };
    if (!i_oQuery.m_sText.empty()) {
        // The rowid of the text index is the record's id, so the words are looked up in the index
        // and the result narrows the records by id.
        Add(" AND r.id IN (SELECT rowid FROM records_text WHERE records_text MATCH ?)",
            MatchExpression(i_oQuery.m_sText));
    }
    // Each pair gets a subquery of its own, so two pairs ask for a record that has both
    // attributes, though these are two rows of the attributes table.
    for (const auto& oWhere : i_oQuery.m_vecWhere) {
        // AddRecord leaves the session out of the attributes table, so a search for it there would
        // find nothing; the column answers instead.
        if (oWhere.first == "session") {
            Add(" AND r.session = ?", oWhere.second);
            continue;
        }
        oSql.m_sWhere += " AND r.id IN (SELECT a.record_id FROM attributes a JOIN names n ON"
                         " n.id = a.name_id WHERE n.name = ? AND a.value = ?)";
        oSql.m_vecValues.push_back(oWhere.first);
        oSql.m_vecValues.push_back(oWhere.second);
    }
    if (!i_oQuery.m_sVIN.empty()) {
        Add(" AND t.vin = ?", i_oQuery.m_sVIN);
    }
    if (!i_oQuery.m_sBrand.empty()) {
        Add(" AND t.brand = ?", i_oQuery.m_sBrand);
    }
    if (!i_oQuery.m_sSince.empty()) {
        // A record without a time counts as written when its trace started. The comparison is one
        // of text, so it follows time only where the bound and the stored times share a format
        // that sorts in time order.
        Add(" AND (CASE r.time WHEN '' THEN t.started ELSE r.time END) >= ?", i_oQuery.m_sSince);
    }
    if (!i_oQuery.m_sUntil.empty()) {
        // The bound itself is included. As texts are compared, a longer time that begins with the
        // bound sorts after it and is left out.
        Add(" AND (CASE r.time WHEN '' THEN t.started ELSE r.time END) <= ?", i_oQuery.m_sUntil);
    }
    if (!i_oQuery.m_sLogger.empty()) {
        // Matches the logger itself and those below it. For app.db the length is 6, so the first 7
        // characters are compared with "app.db.": app.db.pool passes and app.dbx does not.
        // Comparing a substring rather than using LIKE keeps % and _ in a logger's name from
        // acting as wildcards.
        oSql.m_sWhere += " AND (r.logger = ? OR substr(r.logger, 1, length(?) + 1) = ? || '.')";
        // The clause has three placeholders, all for the same name.
        oSql.m_vecValues.insert(oSql.m_vecValues.end(), 3, i_oQuery.m_sLogger);
    }
    if (!i_oQuery.m_sSession.empty()) {
        Add(" AND r.session = ?", i_oQuery.m_sSession);
    }
    // Rank 0 means no level filter. Keep this clause after the ones with text values: its
    // placeholder has to follow theirs for BindQuery to number it rightly.
    if (i_oQuery.m_iLevelRank > 0) {
        oSql.m_sWhere += " AND r.level_rank >= ?";
        oSql.m_vecNumbers.push_back(i_oQuery.m_iLevelRank);
    }
    return oSql;
}

// The query's limit, after its ORDER BY: the last placeholder of the statement.
std::string LimitSql(const CatalogQuery& i_oQuery, QuerySql& io_oSql) {
    // A limit of 0 means no limit, so neither a placeholder nor a value is added.
    if (i_oQuery.m_uiLimit == 0) {
        return "";
    }
    // Goes behind the level rank, if there is one, just as its placeholder comes later in the
    // statement. Only the numbers change here, never m_sWhere, so it does not matter that callers
    // join both in one expression.
    io_oSql.m_vecNumbers.push_back(static_cast<std::int64_t>(i_oQuery.m_uiLimit));
    return " LIMIT ?";
}

} // namespace

// The connection, the statements that adding reuses, and the state of the trace being added. That
// state has meaning only between BeginTrace and EndTrace or AbortTrace.
struct C_SqliteCatalog::Impl {
    sqlite3* m_pDb = nullptr;
    Statement m_pInsertRecord;
    Statement m_pInsertText;
    Statement m_pInsertAttribute;
    Statement m_pInsertName;
    Statement m_pSelectName;
    std::int64_t m_iTraceId = 0;
    std::uint64_t m_uiRecords = 0;
    // The range 0 to -1 is empty: BETWEEN 0 AND -1 holds for no id, so a trace without records
    // matches none.
    std::int64_t m_iFirstRecord = 0;
    std::int64_t m_iLastRecord = -1;
    // Ids of names already looked up, kept from one trace to the next to spare two statements per
    // attribute. Nothing here deletes from names, so an id stays valid once committed; after a
    // rollback AbortTrace empties the map.
    std::unordered_map<std::string, std::int64_t> m_mapNames;

    // The statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while any is
    // left, and the members' own destructors would run only after this body.
    ~Impl() {
        m_pInsertRecord.reset();
        m_pInsertText.reset();
        m_pInsertAttribute.reset();
        m_pInsertName.reset();
        m_pSelectName.reset();
        sqlite3_close(m_pDb);
    }

    std::string Error() const { return sqlite3_errmsg(m_pDb); }

    // Runs one or more statements separated by semicolons and discards any rows. The message is
    // allocated by SQLite and must be released with sqlite3_free.
    bool Execute(const char* i_sSql, std::string& o_sError) {
        char* pMessage = nullptr;
        if (sqlite3_exec(m_pDb, i_sSql, nullptr, nullptr, &pMessage) != SQLITE_OK) {
            o_sError = pMessage != nullptr ? pMessage : Error();
            sqlite3_free(pMessage);
            return false;
        }
        return true;
    }

    // Replaces the statement held in o_pStatement only on success; on failure it is left as it
    // was.
    bool Prepare(const std::string& i_sSql, Statement& o_pStatement, std::string& o_sError) {
        sqlite3_stmt* pStatement = nullptr;
        if (sqlite3_prepare_v2(m_pDb, i_sSql.c_str(), -1, &pStatement, nullptr) != SQLITE_OK) {
            o_sError = Error();
            return false;
        }
        o_pStatement.reset(pStatement);
        return true;
    }

    // Runs a statement whose rows do not matter. The reset comes before the result is judged, so
    // the statement can be bound and run again after a failure too; sqlite3_reset reports the
    // failed step's error again, so the message is still there to read.
    bool Done(sqlite3_stmt* i_pStatement, std::string& o_sError) {
        const int iResult = sqlite3_step(i_pStatement);
        sqlite3_reset(i_pStatement);
        if (iResult != SQLITE_DONE && iResult != SQLITE_ROW) {
            o_sError = Error();
            return false;
        }
        return true;
    }

    // Gives the id of an attribute name, adding the name when it is new. The insert is ignored for
    // a known name and then leaves the last inserted rowid unchanged, so the id is read back with
    // a SELECT, which serves both cases.
    bool NameId(const std::string& i_sName, std::int64_t& o_iId, std::string& o_sError) {
        const auto it = m_mapNames.find(i_sName);
        if (it != m_mapNames.end()) {
            o_iId = it->second;
            return true;
        }
        Bind(m_pInsertName.get(), 1, i_sName);
        if (!Done(m_pInsertName.get(), o_sError)) {
            return false;
        }
        Bind(m_pSelectName.get(), 1, i_sName);
        if (sqlite3_step(m_pSelectName.get()) != SQLITE_ROW) {
            // Read before the reset, while the message still belongs to this step.
            o_sError = Error();
            sqlite3_reset(m_pSelectName.get());
            return false;
        }
        o_iId = sqlite3_column_int64(m_pSelectName.get(), 0);
        sqlite3_reset(m_pSelectName.get());
        // Remembered only once the id has been read, so a failed lookup leaves no entry behind.
        m_mapNames.emplace(i_sName, o_iId);
        return true;
    }

    bool Migrate(bool i_bCreate, std::string& o_sError);
};

C_SqliteCatalog::C_SqliteCatalog() : m_pImpl(new Impl) {}

C_SqliteCatalog::~C_SqliteCatalog() = default;

// Checks that the file is a catalogue this tool can read, and creates or upgrades it. The version,
// the table count and the format mark are examined before anything is written, so a foreign
// database is refused unchanged. Migrations and the new version number are committed together; a
// failure on the way rolls both back.
bool C_SqliteCatalog::Impl::Migrate(bool i_bCreate, std::string& o_sError) {
    // Under the write lock, so that two adds creating one catalogue at once create it once.
    if (!Execute("BEGIN IMMEDIATE", o_sError)) {
        return false;
    }
    // Sets the message before rolling back, and sends the rollback's own error elsewhere, so the
    // caller sees what failed first. It returns false so that callers can return its result
    // directly.
    const auto Fail = [&](const std::string& i_sError) {
        o_sError = i_sError;
        std::string sIgnored;
        Execute("ROLLBACK", sIgnored);
        return false;
    };
    Statement pVersion;
    if (!Prepare("PRAGMA user_version", pVersion, o_sError) ||
        sqlite3_step(pVersion.get()) != SQLITE_ROW) {
        return Fail(o_sError.empty() ? Error() : o_sError);
    }
    const int iVersion = sqlite3_column_int(pVersion.get(), 0);
    pVersion.reset();
    // A later schema may have changed what the statements here rely on, so the file is refused
    // rather than read with the wrong layout.
    if (iVersion > kSchemaVersion) {
        return Fail("made by a newer tracectl (schema version " + std::to_string(iVersion) + ")");
    }
    Statement pTables;
    if (!Prepare("SELECT count(*) FROM sqlite_master", pTables, o_sError) ||
        sqlite3_step(pTables.get()) != SQLITE_ROW) {
        return Fail(o_sError.empty() ? Error() : o_sError);
    }
    const int iTables = sqlite3_column_int(pTables.get(), 0);
    pTables.reset();
    // SQLite gives a new database user_version 0. With no tables that is an empty file to be
    // filled; with tables it belongs to another program, and the migrations must not run on it.
    if (iVersion == 0 && iTables > 0) {
        return Fail("not a catalogue (a database of something else)");
    }
    // Other programs may set user_version too, so a number alone proves nothing. If the table
    // catalog does not exist, preparing the statement fails and the answer is the same.
    if (iVersion > 0) {
        Statement pMark;
        if (!Prepare("SELECT value FROM catalog WHERE key = 'format'", pMark, o_sError) ||
            sqlite3_step(pMark.get()) != SQLITE_ROW || Column(pMark.get(), 0) != kFormatMark) {
            return Fail("not a catalogue (a database of something else)");
        }
    }
    // An empty file is filled only when the caller asked to create a catalogue; a plain read
    // leaves it empty.
    if (iVersion == 0 && !i_bCreate) {
        return Fail("no catalogue there yet (tracectl catalog add makes one)");
    }
    // Starts at the file's own version: an empty file at 0 runs kMigrations[0], one already at 1
    // runs nothing.
    for (int iStep = iVersion; iStep < kSchemaVersion; ++iStep) {
        if (!Execute(kMigrations[iStep], o_sError)) {
            return Fail(o_sError);
        }
    }
    if (iVersion < kSchemaVersion) {
        const std::string sPragma = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
        if (!Execute(sPragma.c_str(), o_sError)) {
            return Fail(o_sError);
        }
    }
    return Execute("COMMIT", o_sError) || Fail(o_sError);
}

// The steps depend on their order. The busy timeout has to be in place before Migrate asks for the
// write lock, the page size has to be set while a new file is still empty, WAL cannot be switched
// on inside a transaction and so follows Migrate, and the inserts can be prepared only once their
// tables exist.
bool C_SqliteCatalog::Open(const std::string& i_sDatabase, bool i_bCreate, std::string& o_sError) {
    // Without SQLITE_OPEN_CREATE a mistyped path fails instead of leaving an empty file behind.
    // NOMUTEX means the connection must not be used by two threads at once.
    const int iFlags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (i_bCreate ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually hands back a connection even when opening fails; it carries the error and is
    // closed by the destructor of Impl.
    if (sqlite3_open_v2(i_sDatabase.c_str(), &m_pImpl->m_pDb, iFlags, nullptr) != SQLITE_OK) {
        o_sError = m_pImpl->m_pDb != nullptr ? m_pImpl->Error() : "cannot open";
        if (!i_bCreate && sqlite3_errcode(m_pImpl->m_pDb) == SQLITE_CANTOPEN) {
            o_sError = "no catalogue there (tracectl catalog add makes one)";
        }
        return false;
    }
    sqlite3_busy_timeout(m_pImpl->m_pDb, kBusyTimeoutMs);
    // Larger pages make the record table and its indexes shallower; this only takes effect on
    // a new, empty file.
    if (i_bCreate && !m_pImpl->Execute("PRAGMA page_size = 16384", o_sError)) {
        if (sqlite3_errcode(m_pImpl->m_pDb) == SQLITE_NOTADB) {
            o_sError = "not a catalogue (not an SQLite database)";
        }
        return false;
    }
    // A file that is not a database at all is found by the first statement that reads it.
    if (!m_pImpl->Migrate(i_bCreate, o_sError)) {
        if (sqlite3_errcode(m_pImpl->m_pDb) == SQLITE_NOTADB) {
            o_sError = "not a catalogue (not an SQLite database)";
        }
        return false;
    }
    // WAL lets searches read while an add writes; it is a property of the file, so setting it
    // again is cheap. NORMAL synchronisation is durable at every checkpoint in WAL mode. A page
    // cache of 8 MB: larger ones made adding slower, as each commit walks the cache.
    if (!m_pImpl->Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                          " PRAGMA cache_size = -8192; PRAGMA temp_store = MEMORY;",
                          o_sError)) {
        return false;
    }
    return m_pImpl->Prepare("INSERT INTO records(trace_id, seq, header, time, level, level_rank,"
                            " logger, session, element, text, attributes)"
                            " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            m_pImpl->m_pInsertRecord, o_sError) &&
           m_pImpl->Prepare("INSERT INTO records_text(rowid, text) VALUES(?, ?)",
                            m_pImpl->m_pInsertText, o_sError) &&
           m_pImpl->Prepare("INSERT OR IGNORE INTO attributes(name_id, value, record_id)"
                            " VALUES(?, ?, ?)",
                            m_pImpl->m_pInsertAttribute, o_sError) &&
           m_pImpl->Prepare("INSERT OR IGNORE INTO names(name) VALUES(?)", m_pImpl->m_pInsertName,
                            o_sError) &&
           m_pImpl->Prepare("SELECT id FROM names WHERE name = ?", m_pImpl->m_pSelectName,
                            o_sError);
}

// Starts adding a trace, recognised by its hash. True with o_bKnown set means it was there already
// and the transaction is closed, so no records may follow. True without it leaves the transaction
// open for AddRecord, to be ended by EndTrace or AbortTrace. The write lock is taken before the
// lookup, so no other add can insert the same hash in between.
bool C_SqliteCatalog::BeginTrace(const CatalogTrace& i_oTrace, bool& o_bKnown,
                                 std::string& o_sError) {
    o_bKnown = false;
    if (!m_pImpl->Execute("BEGIN IMMEDIATE", o_sError)) {
        return false;
    }
    Statement pFind;
    if (!m_pImpl->Prepare("SELECT id FROM traces WHERE hash = ?", pFind, o_sError)) {
        AbortTrace();
        return false;
    }
    Bind(pFind.get(), 1, i_oTrace.m_sHash);
    if (sqlite3_step(pFind.get()) == SQLITE_ROW) {
        o_bKnown = true;
        pFind.reset();
        // For a known trace only the status is updated, and an empty one leaves the stored status
        // alone. File, size and date of adding stay as first recorded.
        if (!i_oTrace.m_sStatus.empty()) {
            Statement pStatus;
            if (!m_pImpl->Prepare("UPDATE traces SET status = ? WHERE hash = ?", pStatus,
                                  o_sError)) {
                AbortTrace();
                return false;
            }
            Bind(pStatus.get(), 1, i_oTrace.m_sStatus);
            Bind(pStatus.get(), 2, i_oTrace.m_sHash);
            if (!m_pImpl->Done(pStatus.get(), o_sError)) {
                AbortTrace();
                return false;
            }
        }
        return m_pImpl->Execute("COMMIT", o_sError);
    }
    pFind.reset();
    Statement pInsert;
    // The columns not named here keep their defaults until EndTrace fills them in; other
    // connections do not see the row before that commit.
    if (!m_pImpl->Prepare("INSERT INTO traces(hash, file, size, status, added)"
                          " VALUES(?, ?, ?, ?, ?)",
                          pInsert, o_sError)) {
        AbortTrace();
        return false;
    }
    Bind(pInsert.get(), 1, i_oTrace.m_sHash);
    Bind(pInsert.get(), 2, i_oTrace.m_sFile);
    Bind(pInsert.get(), 3, static_cast<std::int64_t>(i_oTrace.m_uiSize));
    Bind(pInsert.get(), 4, i_oTrace.m_sStatus);
    Bind(pInsert.get(), 5, i_oTrace.m_sAdded);
    if (!m_pImpl->Done(pInsert.get(), o_sError)) {
        AbortTrace();
        return false;
    }
    // The id that the records refer to and that EndTrace updates by, to be read before another
    // insert replaces it.
    m_pImpl->m_iTraceId = sqlite3_last_insert_rowid(m_pImpl->m_pDb);
    m_pImpl->m_uiRecords = 0;
    m_pImpl->m_iFirstRecord = 0;
    m_pImpl->m_iLastRecord = -1;
    return true;
}

// Writes one record as a row, its text to the full-text index and its attributes to their table.
// It needs the transaction BeginTrace opened. On failure it does not roll back: part of the record
// may be written, and the caller has to end the trace with AbortTrace.
bool C_SqliteCatalog::AddRecord(const TraceRecord& i_oRecord, std::string& o_sError) {
    sqlite3_stmt* pRecord = m_pImpl->m_pInsertRecord.get();
    Bind(pRecord, 1, m_pImpl->m_iTraceId);
    Bind(pRecord, 2, static_cast<std::int64_t>(i_oRecord.m_uiIndex));
    Bind(pRecord, 3, static_cast<std::int64_t>(i_oRecord.m_bHeader ? 1 : 0));
    Bind(pRecord, 4, i_oRecord.m_sTime);
    Bind(pRecord, 5, i_oRecord.m_sLevel);
    // Stored beside the level's name so that a search for a minimum level can compare numbers.
    Bind(pRecord, 6, static_cast<std::int64_t>(LevelRank(i_oRecord.m_sLevel)));
    Bind(pRecord, 7, i_oRecord.m_sLogger);
    Bind(pRecord, 8, i_oRecord.m_sSession);
    Bind(pRecord, 9, i_oRecord.m_sElement);
    Bind(pRecord, 10, i_oRecord.m_sText);
    // Held in a variable because the binding keeps only a pointer: a temporary would be gone
    // before the statement is stepped.
    const std::string sAttributes = AttributesObject(i_oRecord);
    Bind(pRecord, 11, sAttributes);
    if (!m_pImpl->Done(pRecord, o_sError)) {
        return false;
    }
    // Read at once, since the inserts into the text index and names below change the last inserted
    // rowid.
    const std::int64_t iRecordId = sqlite3_last_insert_rowid(m_pImpl->m_pDb);
    // The count is still 0 for the first record only, as it is raised at the end; the last id
    // moves with every record. Records given ids 41, 42 and 43 leave the range 41 to 43.
    if (m_pImpl->m_uiRecords == 0) {
        m_pImpl->m_iFirstRecord = iRecordId;
    }
    m_pImpl->m_iLastRecord = iRecordId;
    // A record without text gets no entry in the index. RemoveTrace relies on the same condition
    // and takes out only entries of records whose text is not empty.
    if (!i_oRecord.m_sText.empty()) {
        Bind(m_pImpl->m_pInsertText.get(), 1, iRecordId);
        Bind(m_pImpl->m_pInsertText.get(), 2, i_oRecord.m_sText);
        if (!m_pImpl->Done(m_pImpl->m_pInsertText.get(), o_sError)) {
            return false;
        }
    }
    for (const auto& oAttribute : i_oRecord.m_vecAttributes) {
        // The session has a column of its own, which --where session=.. searches.
        if (oAttribute.first == "session") {
            continue;
        }
        std::int64_t iNameId = 0;
        if (!m_pImpl->NameId(oAttribute.first, iNameId, o_sError)) {
            return false;
        }
        sqlite3_stmt* pAttribute = m_pImpl->m_pInsertAttribute.get();
        Bind(pAttribute, 1, iNameId);
        Bind(pAttribute, 2, oAttribute.second);
        Bind(pAttribute, 3, iRecordId);
        // A repeated attribute with the same name and value in one record hits the primary key and
        // is ignored, so it is stored once.
        if (!m_pImpl->Done(pAttribute, o_sError)) {
            return false;
        }
    }
    ++m_pImpl->m_uiRecords;
    return true;
}

// Fills in what is known only after the records have been read, stores their count and id range,
// and commits. Searches find records through that range, so this update belongs to the same
// transaction as the records. On failure the whole trace is rolled back.
bool C_SqliteCatalog::EndTrace(const CatalogTrace& i_oTrace, std::string& o_sError) {
    Statement pUpdate;
    if (!m_pImpl->Prepare(
            "UPDATE traces SET brand = ?, internal_name = ?, vin = ?, started = ?,"
            " ended = ?, upload_name = ?, records = ?, first_record = ?, last_record = ?"
            " WHERE id = ?",
            pUpdate, o_sError)) {
        AbortTrace();
        return false;
    }
    Bind(pUpdate.get(), 1, i_oTrace.m_sBrand);
    Bind(pUpdate.get(), 2, i_oTrace.m_sInternalName);
    Bind(pUpdate.get(), 3, i_oTrace.m_sVIN);
    Bind(pUpdate.get(), 4, i_oTrace.m_sStarted);
    Bind(pUpdate.get(), 5, i_oTrace.m_sEnded);
    Bind(pUpdate.get(), 6, i_oTrace.m_sUploadName);
    Bind(pUpdate.get(), 7, static_cast<std::int64_t>(m_pImpl->m_uiRecords));
    Bind(pUpdate.get(), 8, m_pImpl->m_iFirstRecord);
    Bind(pUpdate.get(), 9, m_pImpl->m_iLastRecord);
    Bind(pUpdate.get(), 10, m_pImpl->m_iTraceId);
    if (!m_pImpl->Done(pUpdate.get(), o_sError) || !m_pImpl->Execute("COMMIT", o_sError)) {
        AbortTrace();
        return false;
    }
    return true;
}

// Drops everything written since BeginTrace. The rollback's error is ignored: SQLite may have
// rolled back by itself after a serious failure, and then there is no transaction left to end.
void C_SqliteCatalog::AbortTrace() {
    std::string sIgnored;
    m_pImpl->Execute("ROLLBACK", sIgnored);
    // Names added in the transaction are gone with it.
    m_pImpl->m_mapNames.clear();
}

namespace {

// Twelve columns, in the order ReadTrace takes them; change both together. Search reads its own
// columns from index 12 on, so those numbers move too. The statement must call the traces table t.
const char kTraceColumns[] = "t.hash, t.file, t.size, t.status, t.brand, t.internal_name, t.vin,"
                             " t.started, t.ended, t.upload_name, t.records, t.added";

// Reads kTraceColumns from the current row, the first of them at column i_iFirst.
CatalogTrace ReadTrace(sqlite3_stmt* i_pStatement, int i_iFirst) {
    CatalogTrace oTrace;
    oTrace.m_sHash = Column(i_pStatement, i_iFirst);
    oTrace.m_sFile = Column(i_pStatement, i_iFirst + 1);
    oTrace.m_uiSize = static_cast<std::uint64_t>(sqlite3_column_int64(i_pStatement, i_iFirst + 2));
    oTrace.m_sStatus = Column(i_pStatement, i_iFirst + 3);
    oTrace.m_sBrand = Column(i_pStatement, i_iFirst + 4);
    oTrace.m_sInternalName = Column(i_pStatement, i_iFirst + 5);
    oTrace.m_sVIN = Column(i_pStatement, i_iFirst + 6);
    oTrace.m_sStarted = Column(i_pStatement, i_iFirst + 7);
    oTrace.m_sEnded = Column(i_pStatement, i_iFirst + 8);
    oTrace.m_sUploadName = Column(i_pStatement, i_iFirst + 9);
    oTrace.m_uiRecords =
        static_cast<std::uint64_t>(sqlite3_column_int64(i_pStatement, i_iFirst + 10));
    oTrace.m_sAdded = Column(i_pStatement, i_iFirst + 11);
    return oTrace;
}

// Numbers the placeholders from 1, texts before numbers. Two texts, a level rank and a limit
// become parameters 1, 2, 3 and 4. The texts are not copied, so i_oSql has to outlive the last
// step of the statement.
void BindQuery(sqlite3_stmt* i_pStatement, const QuerySql& i_oSql) {
    int iIndex = 1;
    for (const std::string& sValue : i_oSql.m_vecValues) {
        Bind(i_pStatement, iIndex++, sValue);
    }
    for (std::int64_t iValue : i_oSql.m_vecNumbers) {
        Bind(i_pStatement, iIndex++, iValue);
    }
}

} // namespace

bool C_SqliteCatalog::ListTraces(std::vector<CatalogTrace>& o_vecTraces, std::string& o_sError) {
    Statement pList;
    if (!m_pImpl->Prepare(std::string("SELECT ") + kTraceColumns + " FROM traces t ORDER BY t.file",
                          pList, o_sError)) {
        return false;
    }
    int iResult = 0;
    // Ends on SQLITE_DONE or on an error, which the check below tells apart. Traces read before an
    // error stay in o_vecTraces.
    while ((iResult = sqlite3_step(pList.get())) == SQLITE_ROW) {
        o_vecTraces.push_back(ReadTrace(pList.get(), 0));
    }
    if (iResult != SQLITE_DONE) {
        o_sError = m_pImpl->Error();
        return false;
    }
    return true;
}

// Removes the traces whose file or hash equals i_sKey, with all they own, in one transaction. A
// file name is not unique in the table, so one key can remove several traces. An unknown key
// removes nothing and still succeeds, with o_uiRemoved at 0.
bool C_SqliteCatalog::RemoveTrace(const std::string& i_sKey, std::uint64_t& o_uiRemoved,
                                  std::string& o_sError) {
    o_uiRemoved = 0;
    if (!m_pImpl->Execute("BEGIN IMMEDIATE", o_sError)) {
        return false;
    }
    // The text index and the attributes hold no key of their trace: they go first, by the
    // records that are about to go, and the trace last.
    const char* const kSteps[] = {
        "INSERT INTO records_text(records_text, rowid, text) SELECT 'delete', r.id, r.text"
        " FROM traces t JOIN records r ON r.id BETWEEN t.first_record AND t.last_record"
        " WHERE (t.file = ?1 OR t.hash = ?1) AND r.text <> ''",
        "DELETE FROM attributes WHERE record_id IN (SELECT r.id FROM traces t JOIN records r ON"
        " r.id BETWEEN t.first_record AND t.last_record WHERE t.file = ?1 OR t.hash = ?1)",
        "DELETE FROM records WHERE id IN (SELECT r.id FROM traces t JOIN records r ON"
        " r.id BETWEEN t.first_record AND t.last_record WHERE t.file = ?1 OR t.hash = ?1)",
        "DELETE FROM traces WHERE file = ?1 OR hash = ?1",
    };
    // The order matters: the 'delete' command of the text index needs the text that was indexed,
    // which is read from records, and the steps before the last find their records through the
    // range in traces. ?1 is one parameter however often it appears, so one binding serves each
    // step.
    for (const char* sStep : kSteps) {
        Statement pStep;
        if (!m_pImpl->Prepare(sStep, pStep, o_sError)) {
            AbortTrace();
            return false;
        }
        Bind(pStep.get(), 1, i_sKey);
        if (!m_pImpl->Done(pStep.get(), o_sError)) {
            AbortTrace();
            return false;
        }
        // Overwritten by each step, so what remains is the count of the last one: the traces
        // deleted, not their records.
        o_uiRemoved = static_cast<std::uint64_t>(sqlite3_changes(m_pImpl->m_pDb));
    }
    return m_pImpl->Execute("COMMIT", o_sError);
}

// Passes the matching records to i_fnFound one at a time, ordered by file, trace and position in
// the trace, without collecting them. The callback runs while the statement is still open, and
// records found before an error have been passed on already.
bool C_SqliteCatalog::Search(const CatalogQuery& i_oQuery,
                             const std::function<void(const CatalogRecord&)>& i_fnFound,
                             std::string& o_sError) {
    QuerySql oSql = BuildFilters(i_oQuery);
    Statement pSearch;
    // Records are joined to their trace by id range as well as by trace_id, which has no index;
    // the range lets SQLite go straight to the rows by primary key.
    if (!m_pImpl->Prepare(std::string("SELECT ") + kTraceColumns +
                              ", r.seq, r.header, r.time, r.level, r.logger, r.session,"
                              " r.element, r.text, r.attributes"
                              " FROM records r JOIN traces t ON t.id = r.trace_id"
                              " AND r.id BETWEEN t.first_record AND t.last_record WHERE 1" +
                              oSql.m_sWhere + " ORDER BY t.file, t.id, r.seq" +
                              LimitSql(i_oQuery, oSql),
                          pSearch, o_sError)) {
        return false;
    }
    BindQuery(pSearch.get(), oSql);
    int iResult = 0;
    while ((iResult = sqlite3_step(pSearch.get())) == SQLITE_ROW) {
        CatalogRecord oRecord;
        oRecord.m_oTrace = ReadTrace(pSearch.get(), 0);
        // Columns 0 to 11 belong to the trace; the record's own follow in the order of the SELECT,
        // from r.seq at 12 to r.attributes at 20.
        oRecord.m_uiIndex = static_cast<std::uint64_t>(sqlite3_column_int64(pSearch.get(), 12));
        oRecord.m_bHeader = sqlite3_column_int(pSearch.get(), 13) != 0;
        oRecord.m_sTime = Column(pSearch.get(), 14);
        oRecord.m_sLevel = Column(pSearch.get(), 15);
        oRecord.m_sLogger = Column(pSearch.get(), 16);
        oRecord.m_sSession = Column(pSearch.get(), 17);
        oRecord.m_sElement = Column(pSearch.get(), 18);
        oRecord.m_sText = Column(pSearch.get(), 19);
        oRecord.m_sAttributes = Column(pSearch.get(), 20);
        i_fnFound(oRecord);
    }
    if (iResult != SQLITE_DONE) {
        o_sError = m_pImpl->Error();
        return false;
    }
    return true;
}

// Lists each trace with at least one matching record once, however many match. The filters sit in
// the subquery, where t means its own traces table and not the outer one. The limit is outside, so
// it counts traces and not records.
bool C_SqliteCatalog::SearchTraces(const CatalogQuery& i_oQuery,
                                   std::vector<CatalogTrace>& o_vecTraces, std::string& o_sError) {
    QuerySql oSql = BuildFilters(i_oQuery);
    Statement pSearch;
    if (!m_pImpl->Prepare(
            std::string("SELECT ") + kTraceColumns +
                " FROM traces t WHERE t.id IN (SELECT r.trace_id FROM records r JOIN traces t"
                " ON t.id = r.trace_id AND r.id BETWEEN t.first_record AND"
                " t.last_record WHERE 1" +
                oSql.m_sWhere + ") ORDER BY t.file, t.id" + LimitSql(i_oQuery, oSql),
            pSearch, o_sError)) {
        return false;
    }
    BindQuery(pSearch.get(), oSql);
    int iResult = 0;
    while ((iResult = sqlite3_step(pSearch.get())) == SQLITE_ROW) {
        o_vecTraces.push_back(ReadTrace(pSearch.get(), 0));
    }
    if (iResult != SQLITE_DONE) {
        o_sError = m_pImpl->Error();
        return false;
    }
    return true;
}

// Groups the matching records by the chosen key and counts, for each, the records and the
// different traces they come from. Three records with one key, two of them in the same trace, give
// 3 and 2.
bool C_SqliteCatalog::Count(const CatalogQuery& i_oQuery, CatalogStatsKey i_eKey,
                            std::vector<CatalogCount>& o_vecCounts, std::string& o_sError) {
    QuerySql oSql = BuildFilters(i_oQuery);
    // The key of each matching record; a fault code is the attribute "code" of its message.
    std::string sKey = "r.logger";
    // Must stay free of placeholders: it stands before the filters, and a parameter here would
    // shift the numbers of all their values.
    std::string sJoin;
    switch (i_eKey) {
    case CatalogStatsKey::Code:
        // A record with two different codes counts once under each; one without a code drops out
        // through the join. If the name 'code' was never stored, the subquery is NULL and nothing
        // is counted.
        sKey = "a.value";
        sJoin = " JOIN attributes a ON a.record_id = r.id"
                " AND a.name_id = (SELECT id FROM names WHERE name = 'code')";
        break;
    case CatalogStatsKey::VIN:
        sKey = "t.vin";
        break;
    case CatalogStatsKey::Day:
        // The first 10 characters of the time, which is the date where times are written as
        // YYYY-MM-DD followed by the hour. Records without a time count on the day their trace
        // started, as in the filters.
        sKey = "substr(CASE r.time WHEN '' THEN t.started ELSE r.time END, 1, 10)";
        break;
    case CatalogStatsKey::Level:
        sKey = "r.level";
        break;
    case CatalogStatsKey::Logger:
        break;
    }
    Statement pCount;
    // Records with an empty key are left out. The largest record count comes first and equal
    // counts are ordered by key, so a limit, which counts keys here, cuts at a definite place.
    if (!m_pImpl->Prepare("SELECT k, count(*), count(DISTINCT trace_id) FROM (SELECT " + sKey +
                              " AS k, r.trace_id AS trace_id FROM records r JOIN traces t"
                              " ON t.id = r.trace_id AND r.id BETWEEN t.first_record AND"
                              " t.last_record" +
                              sJoin + " WHERE 1" + oSql.m_sWhere +
                              ") WHERE k <> '' GROUP BY k ORDER BY 2 DESC, k" +
                              LimitSql(i_oQuery, oSql),
                          pCount, o_sError)) {
        return false;
    }
    BindQuery(pCount.get(), oSql);
    int iResult = 0;
    while ((iResult = sqlite3_step(pCount.get())) == SQLITE_ROW) {
        CatalogCount oCount;
        oCount.m_sKey = Column(pCount.get(), 0);
        oCount.m_uiRecords = static_cast<std::uint64_t>(sqlite3_column_int64(pCount.get(), 1));
        oCount.m_uiTraces = static_cast<std::uint64_t>(sqlite3_column_int64(pCount.get(), 2));
        o_vecCounts.push_back(std::move(oCount));
    }
    if (iResult != SQLITE_DONE) {
        o_sError = m_pImpl->Error();
        return false;
    }
    return true;
}

} // namespace tracectl
