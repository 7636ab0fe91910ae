// The record filters of every reading subcommand, declared once: --level, --logger, --session,
// --where, --grep, --since, --until, -n/--lines and --limit.
#pragma once

#include "RecordFilter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
} // namespace CLI

namespace tracectl {

/// The filters as the command line gives them.
struct RecordFilterOptions {
    std::string m_sLevel;
    std::string m_sLogger;
    std::string m_sSession;
    std::vector<std::string> m_vecWhere;
    std::string m_sGrep;
    std::string m_sSince;
    std::string m_sUntil;
    std::uint64_t m_uiLines = 0;
    std::uint64_t m_uiLimit = 0;
};

/// The filters ready for a reader.
struct RecordFilters {
    RecordCriteria m_oCriteria;
    RecordWindowBounds m_oWindow;
};

/// Which of the options a subcommand takes: every reader takes them all; catalog stats, which
/// counts in the database, takes the criteria alone (its --limit counts groups).
enum RecordFilterSet : unsigned {
    kFilterCriteria = 1, ///< --level, --logger, --session, --where, --since, --until
    kFilterGrep = 2,
    kFilterLines = 4,
    kFilterLimit = 8,
    kFilterAll = 15,
};

/// The check of a count option: a whole number above 0, of 18 digits at most.
CLI::Validator CountAboveZero();

/// Adds the options of i_uiSet to io_oCommand, into io_oOptions.
void AddRecordFilterOptions(CLI::App& io_oCommand, RecordFilterOptions& io_oOptions,
                            unsigned i_uiSet = kFilterAll);

/// Reads the options into o_oFilters; false with o_sError, a usage error, for a level, a
/// --where, a regular expression or a time that cannot be read. i_bTimes false leaves --since
/// and --until to the caller.
bool CompileRecordFilters(const RecordFilterOptions& i_oOptions, RecordFilters& o_oFilters,
                          std::string& o_sError, bool i_bTimes = true);

} // namespace tracectl
