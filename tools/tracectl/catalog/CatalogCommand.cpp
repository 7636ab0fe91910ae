// `tracectl catalog add|search|stats|list|remove|prune`: a catalogue of traces and their records,
// in an SQLite file or on a PostgreSQL server.
#include "CatalogStore.h"
#include "CipherKey.h"
#include "Output.h"
#include "OutputWriter.h"
#include "SearchFilter.h"
#include "StandardStreams.h"
#include "TraceFiles.h"
#include "TraceRecords.h"
#include "VehicleFields.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/OutputOptions.h"
#include "common/RecordFilterOptions.h"
#include "common/TerminalText.h"
#include "common/TimeBound.h"
#include "common/UserDefaults.h"

#include <CLI/CLI.hpp>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace tracectl {

namespace {

namespace fs = std::filesystem;

// Keeps traces and their records in a C_CatalogStore and answers searches, counts and listings
// from it. Each subcommand fills its own CatalogOptions, and its callback puts the answer of the
// matching Run function into the exit code. Adding hashes a trace first, then passes its records
// to the store between BeginTrace and EndTrace, or AbortTrace on a failure. Searching and counting
// turn the options into a CatalogQuery, and search applies the remaining filters to the rows that
// come back. Rows are printed through C_RowWriter, and OpenStore is the one way to the store.
constexpr char kCatalogName[] = "catalog.db";
constexpr char kCatalogVariable[] = "TRACECTL_CATALOG";

// One structure serves all the subcommands. A field for which a subcommand adds no option keeps
// its default, and shared code relies on that: BuildQuery reads m_bTraces for stats too, where it
// stays false.
struct CatalogOptions {
    std::string m_sDb;
    std::string m_sKeyFile;
    // For add, traces, directories or registry files; for remove, trace files or content hashes.
    std::vector<std::string> m_vecArguments;
    OutputOptions m_oOutput;
    std::string m_sFormat = "table"; ///< read from m_oOutput
    bool m_bTraces = false;
    bool m_bCsvRaw = false; ///< CSV cells as they stand, formulas and all
    std::string m_sVIN;
    std::string m_sBrand;
    RecordFilterOptions m_oFilters;
    // The words of TEXT as the command line split them; BuildQuery joins them again with spaces.
    std::vector<std::string> m_vecText;
    std::string m_sBy;
    std::uint64_t m_uiGroups = 0; ///< stats: at most this many groups
    bool m_bDryRun = false;
};

// The content hash that makes adding idempotent: BLAKE2b over the file's bytes.
bool HashFile(const std::string& i_sPath, std::string& o_sHash, std::uint64_t& o_uiSize,
              std::string& o_sError) {
    // fclose as the deleter closes the file on every return, and is not called when fopen gave
    // null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pFile(std::fopen(i_sPath.c_str(), "rb"),
                                                          std::fclose);
    if (!pFile) {
        o_sError = "cannot read";
        return false;
    }
    crypto_generichash_state oState;
    unsigned char aHash[32];
    // No key is used, so the hash depends on the content alone and is the same for every user and
    // path. libsodium must be initialised before this; RunAdd sees to it.
    crypto_generichash_init(&oState, nullptr, 0, sizeof aHash);
    std::vector<unsigned char> vecBuffer(1 << 16);
    o_uiSize = 0;
    std::size_t uiRead = 0;
    // Reads blocks of 65536 bytes: a file of 150000 bytes comes as 65536, 65536 and 18928, and
    // o_uiSize ends at their sum. An empty file skips the loop and gets the hash of no bytes and
    // size 0.
    while ((uiRead = std::fread(vecBuffer.data(), 1, vecBuffer.size(), pFile.get())) > 0) {
        crypto_generichash_update(&oState, vecBuffer.data(), uiRead);
        o_uiSize += uiRead;
    }
    // fread answers 0 at the end of the file and on an error alike. Without this test the hash of
    // a part would be taken for that of the whole file.
    if (std::ferror(pFile.get())) {
        o_sError = "cannot read";
        return false;
    }
    crypto_generichash_final(&oState, aHash, sizeof aHash);
    // Two digits for each of the 32 bytes and a closing null: 65 characters. The resulting 64
    // digits are the form RunRemove recognises as a hash.
    char aHex[2 * sizeof aHash + 1];
    sodium_bin2hex(aHex, sizeof aHex, aHash, sizeof aHash);
    o_sHash = aHex;
    return true;
}

// The one rule for where the catalogue is, the same for add, search, list and remove, wherever
// they run: --db, else $TRACECTL_CATALOG, else the user's data directory.
std::string CatalogLocation(const CatalogOptions& i_oOptions) {
    if (!i_oOptions.m_sDb.empty()) {
        return i_oOptions.m_sDb;
    }
    const char* pVariable = std::getenv(kCatalogVariable);
    // A variable that is set but empty counts as unset, here and for the two below.
    if (pVariable != nullptr && *pVariable != '\0') {
        return pVariable;
    }
    const char* pData = std::getenv("XDG_DATA_HOME");
    const char* pHome = std::getenv("HOME");
    // With only HOME set to /home/u the catalogue is /home/u/.local/share/tracectl/catalog.db;
    // with neither variable it lies under the current directory.
    const fs::path oData = pData != nullptr && *pData != '\0'   ? fs::path(pData)
                           : pHome != nullptr && *pHome != '\0' ? fs::path(pHome) / ".local/share"
                                                                : fs::path(".");
    return (oData / "tracectl" / kCatalogName).string();
}

// Only add passes i_bCreate as true, so a search or a removal makes no directory and does not ask
// the store to create a catalogue. Each failure is printed here, and callers only choose their
// exit code.
bool OpenStore(const CatalogOptions& i_oOptions, bool i_bCreate,
               std::unique_ptr<C_CatalogStore>& o_pStore) {
    const std::string sDb = CatalogLocation(i_oOptions);
    // "://" marks a server address, which has no directory to make.
    if (i_bCreate && sDb.find("://") == std::string::npos) {
        std::error_code oError;
        const fs::path oParent = fs::path(sDb).parent_path();
        // A bare file name has an empty parent path, and there is nothing to create for it.
        if (!oParent.empty()) {
            // The error is not looked at here: a directory that could not be made shows when the
            // store is opened.
            fs::create_directories(oParent, oError);
        }
    }
    o_pStore = MakeCatalogStore(sDb);
    // A null store is how MakeCatalogStore says that it has no backend for this location.
    if (!o_pStore) {
        PrintError(sDb + ": this tracectl was built without PostgreSQL");
        return false;
    }
    std::string sError;
    if (!o_pStore->Open(sDb, i_bCreate, sError)) {
        PrintError("catalogue " + sDb + ": " + sError);
        return false;
    }
    return true;
}

// A Poco::Timestamp made without arguments is the current time in UTC. Year first and fixed widths
// make these texts sort in order of time.
std::string NowUtc() {
    return Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%d %H:%M:%S");
}

// One trace into the catalogue, in one transaction: all its records or none.
bool AddTrace(C_CatalogStore& io_oStore, const C_CipherKey& i_oKey, const TraceFile& i_oFile,
              int& o_iExit) {
    // False means that the trace was skipped and the reason printed. o_iExit is changed only when
    // reading or storing the records fails; on the other failures the caller's own value stands.
    CatalogTrace oTrace;
    std::error_code oCanonical;
    std::string sError;
    // Standard input is read twice (its hash, its records): through a private copy.
    C_InputPath oInput;
    if (!oInput.Prepare(i_oFile.m_sPath, sError)) {
        PrintError(sError);
        return false;
    }
    // The file to read, which for standard input is the private copy; messages keep the name the
    // user gave.
    const std::string& sPath = oInput.Path();
    // Absolute and canonical, so that one file reached by different relative paths is stored under
    // one name. RunRemove builds the same form to find it again, and a change here must be made
    // there too.
    oTrace.m_sFile = IsStandardStream(i_oFile.m_sPath)
                         ? std::string("-")
                         : fs::weakly_canonical(fs::absolute(sPath), oCanonical).string();
    oTrace.m_sStatus = i_oFile.m_sStatus;
    oTrace.m_sAdded = NowUtc();
    // Comes before BeginTrace, which needs the hash to tell whether this content is already in the
    // catalogue.
    if (!HashFile(sPath, oTrace.m_sHash, oTrace.m_uiSize, sError)) {
        PrintError(i_oFile.m_sPath + ": " + sError + "; skipped");
        return false;
    }
    bool bKnown = false;
    if (!io_oStore.BeginTrace(oTrace, bKnown, sError)) {
        PrintError(i_oFile.m_sPath + ": " + sError + "; skipped");
        return false;
    }
    // Content already there counts as success, even under another file name. Neither EndTrace nor
    // AbortTrace is called on this path.
    if (bKnown) {
        std::cout << "known " << oTrace.m_sFile << '\n';
        return true;
    }
    C_VehicleFields oVehicle;
    std::uint64_t uiRecords = 0;
    std::string sStoreError;
    ReadOptions oOptions;
    // Only the address is kept, so the key must outlive the ReadTrace call.
    oOptions.m_pKey = &i_oKey;
    const ReadResult oRead = ReadTrace(sPath, oOptions, [&](const TraceRecord& i_oRecord) {
        // The callback returns nothing that could stop the reader, so after a store error the
        // remaining records are passed over and the first error is the one reported.
        if (!sStoreError.empty()) {
            return;
        }
        // A header record also feeds the vehicle fields, but is stored and counted like the
        // others.
        if (i_oRecord.m_bHeader) {
            oVehicle.Header(i_oRecord);
        }
        ++uiRecords;
        // The usual case, a time that is absent or already normal, is stored without copying the
        // record.
        if (i_oRecord.m_sTime.empty() || IsNormalDate(i_oRecord.m_sTime)) {
            io_oStore.AddRecord(i_oRecord, sStoreError);
            return;
        }
        // The reader's record is const, so the time is rewritten in a copy.
        TraceRecord oRecord = i_oRecord;
        const std::string sTime = NormaliseDate(oRecord.m_sTime);
        // A time that cannot be normalised stays as the trace had it, so the record is kept with
        // its original text.
        if (!sTime.empty()) {
            oRecord.m_sTime = sTime;
        }
        io_oStore.AddRecord(oRecord, sStoreError);
    });
    // Either failure gives up the whole trace, including the records already passed to the store.
    if (!sStoreError.empty() || !oRead) {
        io_oStore.AbortTrace();
        PrintError((sStoreError.empty() ? oRead.m_sMessage : i_oFile.m_sPath + ": " + sStoreError) +
                   "; skipped");
        // A store error takes precedence and gives kExitFailed; otherwise the code follows from
        // the reader's status.
        o_iExit = sStoreError.empty() ? ExitCode(oRead.m_eStatus) : kExitFailed;
        return false;
    }
    // A message after a successful reading is only a warning: the trace is still added.
    if (!oRead.m_sMessage.empty()) {
        PrintWarning(oRead.m_sMessage);
    }
    // Waits until the reading is over because any header record, up to the last, may add to the
    // vehicle fields. It must precede EndTrace, which takes the completed oTrace.
    oVehicle.Fill(i_oFile.m_sPath, oTrace);
    if (!io_oStore.EndTrace(oTrace, sError)) {
        PrintError(i_oFile.m_sPath + ": " + sError + "; skipped");
        return false;
    }
    std::cout << "added " << oTrace.m_sFile << " (" << uiRecords << " records)\n";
    return true;
}

int RunAdd(const CatalogOptions& i_oOptions) {
    // Must precede the hashing in AddTrace. sodium_init answers 1 when it was already initialised,
    // so only a negative value is a failure.
    if (sodium_init() < 0) {
        PrintError("libsodium cannot be initialised");
        return kExitFailed;
    }
    C_CipherKey oKey;
    std::string sError;
    // Chosen before the store is opened, so a bad key file does not leave a new catalogue behind.
    if (!ChooseKey(i_oOptions.m_sKeyFile, oKey, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    std::vector<TraceFile> vecTraces;
    InputProblems oProblems;
    CollectTraceFiles(i_oOptions.m_vecArguments, vecTraces, oProblems);
    // A problem with one argument sets the exit code but does not keep the other traces from being
    // added.
    int iExit = ReportInputProblems(oProblems);
    std::unique_ptr<C_CatalogStore> pStore;
    if (!OpenStore(i_oOptions, true, pStore)) {
        return kExitFailed;
    }
    for (const TraceFile& oTrace : vecTraces) {
        int iTraceExit = kExitFailed;
        if (!AddTrace(*pStore, oKey, oTrace, iTraceExit)) {
            // The first failure decides the exit code: with traces ending in 0, 4 and 1, the
            // command answers 4. Later traces are still tried.
            iExit = iExit == kExitOk ? iTraceExit : iExit;
        }
    }
    std::cout.flush();
    return iExit;
}

// --since and --until take what ParseTimeBound reads, or a date in a trace's own form; a date
// alone means the whole day.
bool ReadBound(const std::string& i_sText, bool i_bUntil, std::string& o_sBound) {
    // An empty text is no bound at all: it succeeds at once and leaves o_sBound untouched.
    if (i_sText.empty() ||
        ParseTimeBound(i_sText, i_bUntil ? BoundEnd::Until : BoundEnd::Since, o_sBound)) {
        return true;
    }
    o_sBound = NormaliseDate(i_sText);
    if (o_sBound.empty()) {
        PrintError("bad date '" + i_sText + "' (" + kTimeBoundForms + ")");
        return false;
    }
    // The bound takes in the whole day, minute or second it names.
    if (o_sBound.size() == 10) {
        // The length tells how precise the normalised date is: 10 characters for YYYY-MM-DD, 16
        // with hours and minutes, 19 with seconds.
        o_sBound += i_bUntil ? " 23:59:59.999" : " 00:00:00";
    } else if (o_sBound.size() == 16) {
        // A bound ending in 14:05 becomes 14:05:00 for --since and 14:05:59.999 for --until.
        o_sBound += i_bUntil ? ":59.999" : ":00";
    } else if (o_sBound.size() == 19 && i_bUntil) {
        // --since needs nothing here, as a whole second is already its own start.
        o_sBound += ".999";
    }
    return true;
}

// The SQL query of the filters; o_oAfter gets what the query leaves to the rows it answers.
bool BuildQuery(const CatalogOptions& i_oOptions, CatalogQuery& o_oQuery, RecordFilters& o_oAfter) {
    // Each failure below has printed its reason, so callers only answer kExitUsage. Nothing here
    // touches the store, which is why it can run before the store is opened.
    const RecordFilterOptions& oOptions = i_oOptions.m_oFilters;
    RecordFilters oFilters;
    std::string sError;
    if (!CompileRecordFilters(oOptions, oFilters, sError, false)) {
        PrintError(sError);
        return false;
    }
    o_oQuery.m_sVIN = i_oOptions.m_sVIN;
    o_oQuery.m_sBrand = i_oOptions.m_sBrand;
    o_oQuery.m_sLogger = oOptions.m_sLogger;
    o_oQuery.m_sSession = oOptions.m_sSession;
    // --since is rounded to the start of what it names and --until to its end, as the second
    // argument says.
    if (!ReadBound(oOptions.m_sSince, false, o_oQuery.m_sSince) ||
        !ReadBound(oOptions.m_sUntil, true, o_oQuery.m_sUntil)) {
        return false;
    }
    // The catalogue ranks levels from 1, keeping 0 for any.
    o_oQuery.m_iLevelRank = oFilters.m_oCriteria.m_iLeastRank + 1;
    o_oQuery.m_vecWhere = oFilters.m_oCriteria.m_vecWhere;
    // The --grep pattern stays out of the query and is tested on each row that comes back.
    o_oAfter.m_oCriteria.m_pGrep = oFilters.m_oCriteria.m_pGrep;
    // -n and --limit count the records that match, header records left out as every reader
    // has it, once --grep has been applied: after the query. The traces of --traces are
    // counted by the query itself.
    o_oAfter.m_oWindow = oFilters.m_oWindow;
    if (i_oOptions.m_bTraces) {
        // The limit moves from the window to the query, where it counts traces, and the window's
        // own is cleared so that it does not apply twice.
        o_oQuery.m_uiLimit = oOptions.m_uiLimit;
        o_oAfter.m_oWindow.m_uiLimit = 0;
    }
    for (const std::string& sWord : i_oOptions.m_vecText) {
        // The words brake and fail* become the single text "brake fail*".
        o_oQuery.m_sText += (o_oQuery.m_sText.empty() ? "" : " ") + sWord;
    }
    // No text at all means no text filter, but a text without a single word to look up is refused.
    if (!o_oQuery.m_sText.empty() && SearchWords(o_oQuery.m_sText).empty()) {
        PrintError("the text '" + o_oQuery.m_sText + "' holds no word to search for");
        return false;
    }
    return true;
}

// Runs in parallel with TraceFields: entry n names field n. WriteTraces picks its table columns by
// these positions, so a column added, removed or moved here must change in all three places.
const std::vector<std::string> kTraceHeadings = {"file",    "vin",    "brand",  "internal_name",
                                                 "started", "ended",  "status", "records",
                                                 "size",    "upload", "hash"};

// Must keep the order and the number of kTraceHeadings.
std::vector<std::string> TraceFields(const CatalogTrace& i_oTrace) {
    return {i_oTrace.m_sFile,
            i_oTrace.m_sVIN,
            i_oTrace.m_sBrand,
            i_oTrace.m_sInternalName,
            i_oTrace.m_sStarted,
            i_oTrace.m_sEnded,
            i_oTrace.m_sStatus,
            std::to_string(i_oTrace.m_uiRecords),
            std::to_string(i_oTrace.m_uiSize),
            i_oTrace.m_sUploadName,
            i_oTrace.m_sHash};
}

std::string TraceJson(const CatalogTrace& i_oTrace) {
    const std::vector<std::string> vecFields = TraceFields(i_oTrace);
    std::string sJson = "{";
    for (std::size_t uiField = 0; uiField < vecFields.size(); ++uiField) {
        // These two come from std::to_string and are written as JSON numbers; the other fields are
        // quoted and escaped by JsonString.
        const bool bNumber =
            kTraceHeadings[uiField] == "records" || kTraceHeadings[uiField] == "size";
        sJson += (uiField > 0 ? "," : "") + JsonString(kTraceHeadings[uiField]) + ":" +
                 (bNumber ? vecFields[uiField] : JsonString(vecFields[uiField]));
    }
    return sJson + "}";
}

// Runs in parallel with RecordFields, and RunSearch picks its table columns by position from it.
const std::vector<std::string> kRecordHeadings = {"trace",   "vin",   "record",    "header",
                                                  "time",    "level", "logger",    "session",
                                                  "element", "text",  "attributes"};

std::vector<std::string> RecordFields(const CatalogRecord& i_oRecord) {
    return {i_oRecord.m_oTrace.m_sFile,
            i_oRecord.m_oTrace.m_sVIN,
            std::to_string(i_oRecord.m_uiIndex),
            i_oRecord.m_bHeader ? "true" : "false",
            i_oRecord.m_sTime,
            i_oRecord.m_sLevel,
            i_oRecord.m_sLogger,
            i_oRecord.m_sSession,
            i_oRecord.m_sElement,
            i_oRecord.m_sText,
            i_oRecord.m_sAttributes};
}

std::string RecordJson(const CatalogRecord& i_oRecord) {
    const std::vector<std::string> vecFields = RecordFields(i_oRecord);
    std::string sJson = "{";
    for (std::size_t uiField = 0; uiField < vecFields.size(); ++uiField) {
        const std::string& sHeading = kRecordHeadings[uiField];
        // These fields go into the object as they stand. The first is a number and the second a
        // boolean; the attributes must therefore already be JSON text when they come from the
        // store.
        const bool bRaw = sHeading == "record" || sHeading == "header" || sHeading == "attributes";
        sJson += (uiField > 0 ? "," : "") + JsonString(sHeading) + ":" +
                 (bRaw ? vecFields[uiField] : JsonString(vecFields[uiField]));
    }
    return sJson + "}";
}

// Rows in the chosen format; a table is aligned on what it shows, so it is written at the end.
class C_RowWriter {
public:
    // Construction already prints: the heading line for CSV, the opening bracket for JSON. Finish
    // must be called once, after the last row, to close the array or lay out the table.
    // i_vecTableColumns holds positions in the headings, and each must be valid for every row
    // passed to Row.
    C_RowWriter(const CatalogOptions& i_oOptions, std::vector<std::string> i_vecHeadings,
                std::vector<std::size_t> i_vecTableColumns)
        : m_sFormat(i_oOptions.m_sFormat), m_bCsvRaw(i_oOptions.m_bCsvRaw),
          m_vecHeadings(std::move(i_vecHeadings)), m_vecTableColumns(std::move(i_vecTableColumns)) {
        if (m_sFormat == "csv") {
            std::cout << CsvLine(m_vecHeadings, m_bCsvRaw);
        } else if (m_sFormat == "json") {
            std::cout << "[";
        }
    }

    // The caller gives both forms of the row: CSV and table use the fields, json and jsonl the
    // text of the object. All but the table are written at once and not kept.
    void Row(const std::vector<std::string>& i_vecFields, const std::string& i_sJson) {
        if (m_sFormat == "csv") {
            std::cout << CsvLine(i_vecFields, m_bCsvRaw);
        } else if (m_sFormat == "jsonl") {
            std::cout << i_sJson << '\n';
        } else if (m_sFormat == "json") {
            // The comma goes before a row and not after it, so the last one needs no special care:
            // rows a and b give "[", a newline, a, a comma, a newline and b.
            std::cout << (m_uiRows == 0 ? "\n" : ",\n") << i_sJson;
        } else {
            std::vector<std::string> vecRow;
            // A table is for a terminal: a record's controls are escaped, and a line feed of
            // its text would break the row.
            for (std::size_t uiColumn : m_vecTableColumns) {
                vecRow.push_back(TerminalText(i_vecFields[uiColumn], ""));
                std::replace(vecRow.back().begin(), vecRow.back().end(), '\n', ' ');
            }
            m_vecTable.push_back(std::move(vecRow));
        }
        ++m_uiRows;
    }

    // Answers the number of rows written, which RunSearch takes as the number found.
    std::size_t Finish() {
        if (m_sFormat == "json") {
            // Without rows the array closes on the line where it opened, as "[]".
            std::cout << (m_uiRows == 0 ? "]\n" : "\n]\n");
        } else if (m_sFormat == "table" && m_uiRows > 0) {
            // A table without rows prints nothing, not even its headings, whereas CSV has already
            // printed them.
            std::vector<std::string> vecHeadings;
            for (std::size_t uiColumn : m_vecTableColumns) {
                std::string sHeading = m_vecHeadings[uiColumn];
                std::transform(sHeading.begin(), sHeading.end(), sHeading.begin(), ::toupper);
                vecHeadings.push_back(sHeading);
            }
            // The headings become the first row, so that the widths and the padding below treat
            // them like any other.
            m_vecTable.insert(m_vecTable.begin(), vecHeadings);
            std::vector<std::size_t> vecWidths(vecHeadings.size(), 0);
            for (const auto& vecRow : m_vecTable) {
                for (std::size_t uiColumn = 0; uiColumn < vecRow.size(); ++uiColumn) {
                    vecWidths[uiColumn] = std::max(vecWidths[uiColumn], vecRow[uiColumn].size());
                }
            }
            for (const auto& vecRow : m_vecTable) {
                std::string sLine;
                for (std::size_t uiColumn = 0; uiColumn < vecRow.size(); ++uiColumn) {
                    sLine += vecRow[uiColumn];
                    if (uiColumn + 1 < vecRow.size()) {
                        // Pads to the column's width plus two spaces. In a column whose longest
                        // cell has 17 characters, the heading VIN gets 17 - 3 + 2 = 16 spaces. The
                        // last column is not padded, so lines do not end in blanks.
                        sLine.append(vecWidths[uiColumn] - vecRow[uiColumn].size() + 2, ' ');
                    }
                }
                std::cout << sLine << '\n';
            }
        }
        std::cout.flush();
        return m_uiRows;
    }

private:
    std::string m_sFormat;
    bool m_bCsvRaw;
    std::vector<std::string> m_vecHeadings;
    // Which fields a table shows and in what order; the other formats write all of them.
    std::vector<std::size_t> m_vecTableColumns;
    // Filled in table format only, where all rows stay in memory until Finish.
    std::vector<std::vector<std::string>> m_vecTable;
    // Also tells Row whether a JSON row is the first and so takes no comma.
    std::size_t m_uiRows = 0;
};

void WriteTraces(const CatalogOptions& i_oOptions, const std::vector<CatalogTrace>& i_vecTraces) {
    // file, vin, brand, internal name, started, status, records
    C_RowWriter oWriter(i_oOptions, kTraceHeadings, {0, 1, 2, 3, 4, 6, 7});
    for (const CatalogTrace& oTrace : i_vecTraces) {
        oWriter.Row(TraceFields(oTrace), TraceJson(oTrace));
    }
    oWriter.Finish();
}

// The exit code tells apart something found, nothing found (kExitNothing), a wrong command line
// (kExitUsage) and a failure (kExitTrouble). The options are checked before the store is opened.
int RunSearch(const CatalogOptions& i_oOptions) {
    CatalogQuery oQuery;
    RecordFilters oAfter;
    if (!BuildQuery(i_oOptions, oQuery, oAfter)) {
        return kExitUsage;
    }
    // With --traces the query answers whole traces, so there are no records left here on which
    // these two could work.
    if (i_oOptions.m_bTraces && (!oAfter.m_oCriteria.Empty() || oAfter.m_oWindow.m_uiLast != 0)) {
        PrintError("search: --traces takes neither --grep nor -n");
        return kExitUsage;
    }
    std::unique_ptr<C_CatalogStore> pStore;
    if (!OpenStore(i_oOptions, false, pStore)) {
        return kExitTrouble;
    }
    std::string sError;
    std::size_t uiFound = 0;
    if (i_oOptions.m_bTraces) {
        std::vector<CatalogTrace> vecTraces;
        if (!pStore->SearchTraces(oQuery, vecTraces, sError)) {
            PrintError("search: " + sError);
            return kExitTrouble;
        }
        WriteTraces(i_oOptions, vecTraces);
        uiFound = vecTraces.size();
    } else {
        // trace, record, time, level, logger, session, text
        C_RowWriter oWriter(i_oOptions, kRecordHeadings, {0, 2, 4, 5, 6, 7, 9});
        // Records pass from the store through the filters into the window, and the window hands
        // those it lets through to the writer.
        C_RecordWindow<CatalogRecord> oWindow(oAfter.m_oWindow, [&](CatalogRecord&& i_oRecord) {
            oWriter.Row(RecordFields(i_oRecord), RecordJson(i_oRecord));
        });
        if (!pStore->Search(
                oQuery,
                [&](const CatalogRecord& i_oRecord) {
                    // Once the window is no longer open, ordinary records are dropped before the
                    // costlier filter test. Header records do not count towards the limits, so
                    // they are tested regardless.
                    if ((i_oRecord.m_bHeader || oWindow.Open()) &&
                        CatalogRecordPasses(oAfter.m_oCriteria, i_oRecord)) {
                        oWindow.Add(i_oRecord, i_oRecord.m_bHeader);
                    }
                },
                sError)) {
            PrintError("search: " + sError);
            return kExitTrouble;
        }
        // The window finishes before the writer, so that any record it still holds is printed
        // before the array is closed or the table laid out.
        oWindow.Finish();
        uiFound = oWriter.Finish();
    }
    // Tested after Finish has flushed the stream, since buffered output may fail only then.
    if (!std::cout) {
        // A reader that closed the pipe (`| head`) wanted no more: that ends quietly.
        if (StandardOutputClosed()) {
            return kExitOk;
        }
        PrintError("cannot write standard output");
        return kExitTrouble;
    }
    return uiFound > 0 ? kExitOk : kExitNothing;
}

// The order must be that of the CatalogStatsKey enumerators, since RunStats casts a position in
// this list to that type. The same list is what --by accepts.
const std::vector<std::string> kStatsKeys = {"code", "vin", "day", "level", "logger"};

int RunStats(const CatalogOptions& i_oOptions) {
    CatalogQuery oQuery;
    RecordFilters oAfter;
    if (!BuildQuery(i_oOptions, oQuery, oAfter)) {
        return kExitUsage;
    }
    // For stats the limit counts groups and not records.
    oQuery.m_uiLimit = i_oOptions.m_uiGroups;
    // The check on --by lets only members of the list through, so the search does not come to its
    // end. "day", at position 2, becomes the enumerator of value 2.
    const auto itKey = std::find(kStatsKeys.begin(), kStatsKeys.end(), i_oOptions.m_sBy);
    const auto eKey = static_cast<CatalogStatsKey>(itKey - kStatsKeys.begin());
    std::unique_ptr<C_CatalogStore> pStore;
    if (!OpenStore(i_oOptions, false, pStore)) {
        return kExitTrouble;
    }
    std::vector<CatalogCount> vecCounts;
    std::string sError;
    if (!pStore->Count(oQuery, eKey, vecCounts, sError)) {
        PrintError("stats: " + sError);
        return kExitTrouble;
    }
    // The first column is named after what is counted by: --by vin gives the headings vin, records
    // and traces.
    C_RowWriter oWriter(i_oOptions, {i_oOptions.m_sBy, "records", "traces"}, {0, 1, 2});
    for (const CatalogCount& oCount : vecCounts) {
        const std::string sRecords = std::to_string(oCount.m_uiRecords);
        const std::string sTraces = std::to_string(oCount.m_uiTraces);
        // The key is always a JSON string, even when it looks like a number; the two counts are
        // written as numbers.
        std::string sJson = "{" + JsonString(i_oOptions.m_sBy);
        sJson += ":";
        sJson += JsonString(oCount.m_sKey);
        sJson += ",\"records\":";
        sJson += sRecords;
        sJson += ",\"traces\":";
        sJson += sTraces;
        sJson += "}";
        oWriter.Row({oCount.m_sKey, sRecords, sTraces}, sJson);
    }
    oWriter.Finish();
    if (!std::cout) {
        PrintError("cannot write standard output");
        return kExitTrouble;
    }
    return vecCounts.empty() ? kExitNothing : kExitOk;
}

// A trace is gone when its path names nothing any more; a file that only cannot be reached now
// (a directory without permission, an unmounted disk's I/O error) is kept.
bool TraceGone(const std::string& i_sFile) {
    std::error_code oError;
    // symlink_status does not follow a link, so a link whose target has gone still counts as
    // present.
    const fs::file_status oStatus = fs::symlink_status(i_sFile, oError);
    // These two errors also mean that the path names nothing; the second arises when a parent of
    // the path is now a plain file. Any other error leaves the question open, and the trace is
    // kept.
    if (oError && oError != std::errc::no_such_file_or_directory &&
        oError != std::errc::not_a_directory) {
        return false;
    }
    return !fs::exists(oStatus);
}

// The catalogue's traces, from a catalogue that exists; false, said, when it cannot be read.
bool ListCatalogTraces(const CatalogOptions& i_oOptions, const char* i_sCommand,
                       std::unique_ptr<C_CatalogStore>& o_pStore,
                       std::vector<CatalogTrace>& o_vecTraces) {
    // The store is handed back open, since RunPrune goes on to remove traces from it.
    if (!OpenStore(i_oOptions, false, o_pStore)) {
        return false;
    }
    std::string sError;
    if (!o_pStore->ListTraces(o_vecTraces, sError)) {
        PrintError(std::string(i_sCommand) + ": " + sError);
        return false;
    }
    return true;
}

// The whole list is read before the first removal, so removing does not disturb the walk through
// it. A trace that cannot be removed sets the exit code and the others are still tried.
int RunPrune(const CatalogOptions& i_oOptions) {
    std::unique_ptr<C_CatalogStore> pStore;
    std::vector<CatalogTrace> vecTraces;
    if (!ListCatalogTraces(i_oOptions, "prune", pStore, vecTraces)) {
        return kExitFailed;
    }
    std::string sError;
    int iExit = kExitOk;
    for (const CatalogTrace& oTrace : vecTraces) {
        if (!TraceGone(oTrace.m_sFile)) {
            continue;
        }
        std::uint64_t uiRemoved = 0;
        // Tested first, so that a dry run does not reach RemoveTrace. The real removal goes by
        // content hash and not by path.
        if (i_oOptions.m_bDryRun) {
            std::cout << "would prune " << oTrace.m_sFile << '\n';
        } else if (!pStore->RemoveTrace(oTrace.m_sHash, uiRemoved, sError)) {
            PrintError(oTrace.m_sFile + ": " + sError);
            iExit = kExitFailed;
        } else {
            std::cout << "pruned " << oTrace.m_sFile << '\n';
        }
    }
    std::cout.flush();
    return iExit;
}

// An empty catalogue is still a success here, unlike a search that finds nothing.
int RunList(const CatalogOptions& i_oOptions) {
    std::unique_ptr<C_CatalogStore> pStore;
    std::vector<CatalogTrace> vecTraces;
    if (!ListCatalogTraces(i_oOptions, "list", pStore, vecTraces)) {
        return kExitFailed;
    }
    WriteTraces(i_oOptions, vecTraces);
    return kExitOk;
}

// Takes each argument on its own: one that fails sets the exit code, and those after it are still
// removed.
int RunRemove(const CatalogOptions& i_oOptions) {
    std::unique_ptr<C_CatalogStore> pStore;
    if (!OpenStore(i_oOptions, false, pStore)) {
        return kExitFailed;
    }
    int iExit = kExitOk;
    for (const std::string& sKey : i_oOptions.m_vecArguments) {
        std::error_code oError;
        // The form HashFile writes: 64 digits, lower case only. A file whose name happens to look
        // like this is taken for a hash unless it is given with a directory, as in ./NAME.
        const bool bHash =
            sKey.size() == 64 && sKey.find_first_not_of("0123456789abcdef") == std::string::npos;
        // The form AddTrace stored. weakly_canonical accepts a path that no longer exists, so a
        // trace can be removed after its file was deleted.
        const std::string sLookup =
            bHash ? sKey : fs::weakly_canonical(fs::absolute(sKey), oError).string();
        std::uint64_t uiRemoved = 0;
        std::string sStoreError;
        // False is a failure of the store itself; a key that matches nothing succeeds with a count
        // of 0 and is reported separately below.
        if (!pStore->RemoveTrace(sLookup, uiRemoved, sStoreError)) {
            std::string sMessage = sKey;
            sMessage += ": ";
            sMessage += sStoreError;
            PrintError(sMessage);
            iExit = kExitFailed;
        } else if (uiRemoved == 0) {
            PrintError(sKey + ": not in the catalogue");
            iExit = kExitFailed;
        } else {
            std::cout << "removed " << sLookup << '\n';
        }
    }
    return iExit;
}

// Shared by all the subcommands, so that --db means the same in each. When nothing sets it, m_sDb
// stays empty and CatalogLocation decides.
void AddDatabaseOption(CLI::App* io_pCommand, CatalogOptions& io_oOptions) {
    DefaultFromUser(*io_pCommand,
                    io_pCommand
                        ->add_option("--db", io_oOptions.m_sDb,
                                     std::string("Catalogue: an SQLite file or a postgresql:// "
                                                 "address (default $") +
                                         kCatalogVariable +
                                         ", else $XDG_DATA_HOME/tracectl/catalog.db, or "
                                         "~/.local/share/tracectl/catalog.db)")
                        ->type_name("FILE"),
                    UserSetting::Catalog);
}

// The format -o/--output (or the old --format) names, into m_sFormat; false after saying why
// there is none.
bool ReadFormat(CatalogOptions& io_oOptions, const std::string& i_sCommand) {
    std::string sError;
    std::string sNoFile;
    if (!ResolveOutput(io_oOptions.m_oOutput, "catalog " + i_sCommand, io_oOptions.m_sFormat,
                       sNoFile, sError)) {
        PrintError(sError);
        return false;
    }
    return true;
}

// These are the names C_RowWriter tests for, and its Row treats any other as a table. A new format
// needs its branches in the constructor, in Row and in Finish.
void AddFormatOption(CLI::App* io_pCommand, CatalogOptions& io_oOptions) {
    AddOutputOptions(*io_pCommand, io_oOptions.m_oOutput, {"table", "json", "jsonl", "csv"},
                     OutputSpellings{"Output format", true});
}

// The filters of search and stats: which records they answer about.
void AddFilterOptions(CLI::App* io_pCommand, CatalogOptions& io_oOptions, unsigned i_uiSet) {
    // i_uiSet chooses which record filters are offered: search takes kFilterAll, while stats takes
    // kFilterCriteria and adds a --limit of its own.
    io_pCommand->add_option("TEXT", io_oOptions.m_vecText,
                            "Words the record's text holds; WORD* for the words it begins");
    io_pCommand->add_option("--vin", io_oOptions.m_sVIN, "The vehicle's identification number");
    io_pCommand->add_option("--brand", io_oOptions.m_sBrand, "The vehicle's brand");
    AddRecordFilterOptions(*io_pCommand, io_oOptions.m_oFilters, i_uiSet);
}

// Offered by search and list; for stats the flag stays false.
void AddCsvRawOption(CLI::App* io_pCommand, CatalogOptions& io_oOptions) {
    io_pCommand->add_flag("--csv-raw", io_oOptions.m_bCsvRaw,
                          "CSV cells as they stand, even those a spreadsheet evaluates");
}

} // namespace

void AddCatalogCommand(CLI::App& io_oApp, int& io_iExitCode) {
    CLI::App* pCatalog = io_oApp.add_subcommand(
        "catalog", "A catalogue of traces and their records, to search them together");
    // Exactly one subcommand must follow, so "catalog" alone is an error of the command line.
    pCatalog->require_subcommand(1);

    // Shared with the callback, which runs after this function has returned; the options of the
    // other subcommands are held in the same way. io_iExitCode is captured by reference and must
    // outlive the parsing.
    auto pAdd = std::make_shared<CatalogOptions>();
    CLI::App* pAddCommand = pCatalog->add_subcommand(
        "add", "Add traces, directories of traces and registry files (once each, by content)");
    pAddCommand->add_option("TRACE", pAdd->m_vecArguments, "Traces, directories, registry files")
        ->type_name("FILE")
        ->required();
    AddDatabaseOption(pAddCommand, *pAdd);
    AddKeyFileOption(*pAddCommand, pAdd->m_sKeyFile);
    pAddCommand->callback([pAdd, &io_iExitCode]() { io_iExitCode = RunAdd(*pAdd); });

    auto pSearch = std::make_shared<CatalogOptions>();
    CLI::App* pSearchCommand = pCatalog->add_subcommand(
        "search", "Print the records that match, with their trace (exit 1 when none does)");
    AddFilterOptions(pSearchCommand, *pSearch, kFilterAll);
    AddDatabaseOption(pSearchCommand, *pSearch);
    pSearchCommand->add_flag("--traces", pSearch->m_bTraces, "Print only the traces");
    AddFormatOption(pSearchCommand, *pSearch);
    AddCsvRawOption(pSearchCommand, *pSearch);
    pSearchCommand->callback([pSearch, &io_iExitCode]() {
        // The format is settled first, so a wrong one ends in kExitUsage before the store is
        // opened or anything is printed.
        io_iExitCode = ReadFormat(*pSearch, "search") ? RunSearch(*pSearch) : kExitUsage;
    });

    auto pStats = std::make_shared<CatalogOptions>();
    CLI::App* pStatsCommand = pCatalog->add_subcommand(
        "stats", "Count the records that match by fault code, vehicle, day, level or logger "
                 "(exit 1 when none does)");
    // Being both required and checked is what lets RunStats look the key up without testing for a
    // miss.
    pStatsCommand->add_option("--by", pStats->m_sBy, "What to count by")
        ->required()
        ->check(CLI::IsMember(kStatsKeys));
    AddFilterOptions(pStatsCommand, *pStats, kFilterCriteria);
    // Goes to m_uiGroups and not to the record filters, whose own limit would count records.
    pStatsCommand->add_option("--limit", pStats->m_uiGroups, "At most this many groups")
        ->check(CountAboveZero());
    AddDatabaseOption(pStatsCommand, *pStats);
    AddFormatOption(pStatsCommand, *pStats);
    pStatsCommand->callback([pStats, &io_iExitCode]() {
        io_iExitCode = ReadFormat(*pStats, "stats") ? RunStats(*pStats) : kExitUsage;
    });

    auto pList = std::make_shared<CatalogOptions>();
    CLI::App* pListCommand = pCatalog->add_subcommand("list", "Print the catalogue's traces");
    AddDatabaseOption(pListCommand, *pList);
    AddFormatOption(pListCommand, *pList);
    AddCsvRawOption(pListCommand, *pList);
    pListCommand->callback([pList, &io_iExitCode]() {
        io_iExitCode = ReadFormat(*pList, "list") ? RunList(*pList) : kExitUsage;
    });

    auto pRemove = std::make_shared<CatalogOptions>();
    CLI::App* pRemoveCommand =
        pCatalog->add_subcommand("remove", "Remove traces, named by file or content hash");
    pRemoveCommand->add_option("TRACE", pRemove->m_vecArguments, "Trace files or hashes")
        ->type_name("FILE")
        ->required();
    AddDatabaseOption(pRemoveCommand, *pRemove);
    pRemoveCommand->callback([pRemove, &io_iExitCode]() { io_iExitCode = RunRemove(*pRemove); });

    auto pPrune = std::make_shared<CatalogOptions>();
    CLI::App* pPruneCommand = pCatalog->add_subcommand(
        "prune", "Remove the traces whose files are gone (moved or deleted)");
    AddDatabaseOption(pPruneCommand, *pPrune);
    // Belongs to prune alone; the flag is false unless given, so prune removes by default.
    pPruneCommand->add_flag("--dry-run", pPrune->m_bDryRun,
                            "Print what would be removed, and remove nothing");
    pPruneCommand->callback([pPrune, &io_iExitCode]() { io_iExitCode = RunPrune(*pPrune); });
}

} // namespace tracectl
