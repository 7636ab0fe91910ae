// The options of the record filters, and reading them into the reading library's criteria.
#include "RecordFilterOptions.h"

#include "TimeBound.h"

#include <CLI/CLI.hpp>

namespace tracectl {

// Declares the record filter options and turns their raw text into search criteria and a window of
// records. AddRecordFilterOptions binds each option to a field of RecordFilterOptions, so that
// object must outlive the parsing. CompileRecordFilters then reads the filled fields. Counts are
// checked during parsing by CountAboveZero, whereas levels, --where pairs, patterns and times are
// checked only on compiling, which stops at the first bad one with a message quoting it.
CLI::Validator CountAboveZero() {
    // 18 digits at most, so that every count fits the databases' 64-bit integers.
    return CLI::Validator(
        [](std::string& i_sValue) {
            // An empty string tells CLI11 that the value is good. "007" passes, while "000", "-5"
            // and "1.5" fail; the last test is what refuses a number made only of zeros.
            return !i_sValue.empty() && i_sValue.size() <= 18 &&
                           i_sValue.find_first_not_of("0123456789") == std::string::npos &&
                           i_sValue.find_first_not_of('0') != std::string::npos
                       ? std::string()
                       : "expected a whole number above 0 (at most 18 digits)";
        },
        "N>0", "count");
}

void AddRecordFilterOptions(CLI::App& io_oCommand, RecordFilterOptions& io_oOptions,
                            unsigned i_uiSet) {
    io_oCommand
        .add_option("--level", io_oOptions.m_sLevel,
                    "Records at this level or a more important one: trace, debug, info, warn, "
                    "error, fatal, or a trace level 0-3")
        // The names, for the completions; the numbers are read too.
        ->type_name("LEVEL:{trace,debug,info,warn,warning,error,fatal}");
    io_oCommand
        .add_option("--logger", io_oOptions.m_sLogger,
                    "Records of this logger or of its descendants")
        ->type_name("LOGGER");
    io_oCommand.add_option("--session", io_oOptions.m_sSession, "Records of this session")
        ->type_name("SESSION");
    // One value for each --where, whatever it holds: a value with blanks is not taken for
    // another --where or for an argument.
    io_oCommand
        .add_option("--where", io_oOptions.m_vecWhere,
                    "KEY=VALUE: an attribute of the record's message, exactly (repeatable)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    // i_uiSet is a set of bits: --grep, --lines and --limit appear only when their bit is set, and
    // the other filters are always added. The field of an option left out keeps its initial value,
    // which CompileRecordFilters reads all the same.
    if ((i_uiSet & kFilterGrep) != 0) {
        io_oCommand
            .add_option("--grep", io_oOptions.m_sGrep,
                        "Records whose text or an attribute's value matches this extended "
                        "regular expression")
            ->type_name("REGEX");
    }
    io_oCommand
        .add_option("--since", io_oOptions.m_sSince,
                    "Records from this time: a date, a date and time, now, today, yesterday, or "
                    "an age (30min, 1h, 2d)")
        ->type_name("TIME");
    io_oCommand
        .add_option("--until", io_oOptions.m_sUntil, "Records up to this time (the same forms)")
        ->type_name("TIME");
    if ((i_uiSet & kFilterLines) != 0) {
        io_oCommand
            .add_option("-n,--lines", io_oOptions.m_uiLines,
                        "Only the last N records that pass the other filters")
            ->check(CountAboveZero());
    }
    if ((i_uiSet & kFilterLimit) != 0) {
        io_oCommand
            .add_option("--limit", io_oOptions.m_uiLimit,
                        "At most N records that pass the other filters, the first ones")
            ->check(CountAboveZero());
    }
}

// An empty text field means the filter was not given. With i_bTimes false, --since and --until are
// neither parsed nor checked, and the criteria's time bounds stay as they were.
bool CompileRecordFilters(const RecordFilterOptions& i_oOptions, RecordFilters& o_oFilters,
                          std::string& o_sError, bool i_bTimes) {
    // A reference, so criteria are written straight into o_oFilters; after a false return it may
    // be partly filled.
    RecordCriteria& oCriteria = o_oFilters.m_oCriteria;
    if (!i_oOptions.m_sLevel.empty()) {
        oCriteria.m_iLeastRank = ReadLevelRank(i_oOptions.m_sLevel);
        // A negative rank marks a name or number that is no level.
        if (oCriteria.m_iLeastRank < 0) {
            o_sError = "bad level '" + i_oOptions.m_sLevel +
                       "' (expected trace, debug, info, warn, error, fatal, in any case, or 0-3)";
            return false;
        }
    }
    oCriteria.m_sLogger = i_oOptions.m_sLogger;
    oCriteria.m_sSession = i_oOptions.m_sSession;
    for (const std::string& sWhere : i_oOptions.m_vecWhere) {
        // Splits at the first equals sign, so "path=a=b" gives the key "path" and the value "a=b".
        // "path=" is accepted with an empty value, but "=b" is refused for want of a key.
        const std::size_t uiEquals = sWhere.find('=');
        if (uiEquals == std::string::npos || uiEquals == 0) {
            o_sError = "bad --where '" + sWhere + "' (expected KEY=VALUE)";
            return false;
        }
        // Pairs are appended, so compiling twice into the same o_oFilters would repeat them.
        oCriteria.m_vecWhere.emplace_back(sWhere.substr(0, uiEquals), sWhere.substr(uiEquals + 1));
    }
    if (!i_oOptions.m_sGrep.empty()) {
        auto pPattern = std::make_shared<C_TextPattern>();
        std::string sError;
        if (!pPattern->Compile(i_oOptions.m_sGrep, sError)) {
            o_sError = "bad --grep '" + i_oOptions.m_sGrep + "': " + sError;
            return false;
        }
        // Handed over only once it has compiled, so the criteria never receive a pattern that
        // failed.
        oCriteria.m_pGrep = std::move(pPattern);
    }
    if (i_bTimes) {
        if (!i_oOptions.m_sSince.empty() &&
            !ParseTimeBound(i_oOptions.m_sSince, BoundEnd::Since, oCriteria.m_sSince)) {
            o_sError = "bad --since '" + i_oOptions.m_sSince + "' (" + kTimeBoundForms + ")";
            return false;
        }
        if (!i_oOptions.m_sUntil.empty() &&
            !ParseTimeBound(i_oOptions.m_sUntil, BoundEnd::Until, oCriteria.m_sUntil)) {
            o_sError = "bad --until '" + i_oOptions.m_sUntil + "' (" + kTimeBoundForms + ")";
            return false;
        }
    }
    // The window is set last, after every check has passed.
    o_oFilters.m_oWindow.m_uiLimit = i_oOptions.m_uiLimit;
    o_oFilters.m_oWindow.m_uiLast = i_oOptions.m_uiLines;
    return true;
}

} // namespace tracectl
