// The catalogue of traces and their records, whatever database holds it.
#pragma once

#include "TraceRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tracectl {

/// What the catalogue knows of one trace.
struct CatalogTrace {
    std::string m_sHash; ///< of the file's bytes: the trace's identity in the catalogue
    std::string m_sFile; ///< absolute path when it was added
    std::uint64_t m_uiSize = 0;
    std::string m_sStatus; ///< the registry's status, when a registry named the trace
    std::string m_sBrand;
    std::string m_sInternalName;
    std::string m_sVIN;
    std::string m_sStarted; ///< YYYY-MM-DD HH:MM:SS, or empty
    std::string m_sEnded;
    std::string m_sUploadName;
    std::uint64_t m_uiRecords = 0;
    std::string m_sAdded; ///< when it was added, UTC
};

/// The filters of a search; empty ones do not filter.
struct CatalogQuery {
    std::string m_sVIN;
    std::string m_sBrand;
    std::string m_sSince; ///< YYYY-MM-DD HH:MM:SS.mmm, compared with the record's time
    std::string m_sUntil;
    int m_iLevelRank = 0;  ///< records at least this important (LevelRank); 0 for any
    std::string m_sLogger; ///< the logger or one of its descendants
    std::string m_sSession;
    std::vector<std::pair<std::string, std::string>> m_vecWhere; ///< attribute name and value
    std::string m_sText; ///< words that the record's text holds, in any order; WORD* a prefix
    std::uint64_t m_uiLimit = 0; ///< at most this many answers, the first ones; 0 for all
};

/// What catalog stats groups the matching records by.
enum class CatalogStatsKey { Code, VIN, Day, Level, Logger };

/// One group of catalog stats: its key and how many matching records and traces it holds.
struct CatalogCount {
    std::string m_sKey;
    std::uint64_t m_uiRecords = 0;
    std::uint64_t m_uiTraces = 0;
};

/// One record found, with its trace.
struct CatalogRecord {
    CatalogTrace m_oTrace; ///< file, VIN, brand, internal name and start only
    std::uint64_t m_uiIndex = 0;
    bool m_bHeader = false;
    std::string m_sTime;
    std::string m_sLevel;
    std::string m_sLogger;
    std::string m_sSession;
    std::string m_sElement;
    std::string m_sText;
    std::string m_sAttributes; ///< a JSON object
};

/// FATAL 6, ERROR 5, WARN 4, INFO 3, DEBUG 2, TRACE 1 (any case); 0 for anything else.
int LevelRank(const std::string& i_sLevel);

class C_CatalogStore {
public:
    virtual ~C_CatalogStore() = default;

    /// Opens the catalogue; with i_bCreate, a catalogue that does not exist yet is created.
    /// Refuses what is not a catalogue of this tool, or of a newer version of it.
    virtual bool Open(const std::string& i_sDatabase, bool i_bCreate, std::string& o_sError) = 0;

    /// Starts one trace's transaction. o_bKnown: a trace of the same content is already in the
    /// catalogue; then nothing is started, and its status is brought up to date when i_oTrace
    /// has one.
    virtual bool BeginTrace(const CatalogTrace& i_oTrace, bool& o_bKnown,
                            std::string& o_sError) = 0;
    virtual bool AddRecord(const TraceRecord& i_oRecord, std::string& o_sError) = 0;
    /// Completes the trace's row (vehicle fields, record count) and commits.
    virtual bool EndTrace(const CatalogTrace& i_oTrace, std::string& o_sError) = 0;
    /// Drops everything since BeginTrace.
    virtual void AbortTrace() = 0;

    virtual bool ListTraces(std::vector<CatalogTrace>& o_vecTraces, std::string& o_sError) = 0;
    /// Removes the traces whose file or hash is i_sKey; o_uiRemoved says how many.
    virtual bool RemoveTrace(const std::string& i_sKey, std::uint64_t& o_uiRemoved,
                             std::string& o_sError) = 0;
    /// Calls back for every matching record, by trace file and record order.
    virtual bool Search(const CatalogQuery& i_oQuery,
                        const std::function<void(const CatalogRecord&)>& i_fnFound,
                        std::string& o_sError) = 0;
    /// The traces that hold a matching record, by file.
    virtual bool SearchTraces(const CatalogQuery& i_oQuery, std::vector<CatalogTrace>& o_vecTraces,
                              std::string& o_sError) = 0;
    /// The matching records counted by i_eKey (records without that key left out), the
    /// largest groups first and equal ones by key.
    virtual bool Count(const CatalogQuery& i_oQuery, CatalogStatsKey i_eKey,
                       std::vector<CatalogCount>& o_vecCounts, std::string& o_sError) = 0;
};

/// SQLite for a file, PostgreSQL for a postgresql:// or postgres:// address.
std::unique_ptr<C_CatalogStore> MakeCatalogStore(const std::string& i_sDatabase);

/// A word of a text search: a record matches when its text holds the word, or, with m_bPrefix
/// (typed with a '*' right after it), a word that begins with it.
struct SearchWord {
    std::string m_sWord;
    bool m_bPrefix = false;
};

/// The words of a text search, cut as the records' texts are (TextWords): a record matches when
/// its text holds every one of them, in any order.
std::vector<SearchWord> SearchWords(const std::string& i_sText);

} // namespace tracectl
