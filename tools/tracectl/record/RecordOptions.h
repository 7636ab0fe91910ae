// The settings of one `tracectl record` run, as the command line gives them.
#pragma once

#include <cstdint>
#include <string>

namespace tracectl {

/// The library's placeholders for vehicle fields it is given empty; tracectl passes them
/// itself, so that the file name and the trace's last header record agree.
constexpr const char* kDefaultBrand = "VehBrand";
constexpr const char* kDefaultInternalName = "VehIntName";
constexpr const char* kDefaultVIN = "VXXXXXXXXXXXXXXXX";

struct RecordOptions {
    std::string m_sScript = "-";          ///< script file; "-" for standard input
    std::string m_sConfigFile;            ///< log4cxx configuration; empty: the built-in one
    std::string m_sTraceDir = "traces";   ///< made absolute before use
    std::string m_sPattern = "%B_%V_%D";  ///< trace file name pattern
    std::string m_sDateFormat;            ///< with m_bDateFormat: the date format of names
    bool m_bDateFormat = false;           ///< --date-format was given
    std::int32_t m_iHandling = 1;         ///< E_TRACE_FILE_HANDLING, any value
    std::string m_sKeep;                  ///< number of trace files to keep, or "inf"
    std::uint32_t m_uiKeep = 0;           ///< m_sKeep as a number, once checked
    std::string m_sRegistry;              ///< registry file; empty: <trace dir>/registry.xml
    bool m_bEncipher = false;             ///< encipher the messages
    std::string m_sStyleSheet;            ///< any non-empty value names the style sheet
    std::string m_sBrand = kDefaultBrand; ///< vehicle brand for the file name
    std::string m_sInternalName = kDefaultInternalName; ///< vehicle internal name, file name
    std::string m_sVIN = kDefaultVIN;                   ///< vehicle identification, upload name
    std::string m_sHeaderStart;  ///< with m_bHeaderStart: the first header record
    bool m_bHeaderStart = false; ///< --header-start was given
    std::string m_sHeaderEnd;    ///< with m_bHeaderEnd: the last header record
    bool m_bHeaderEnd = false;   ///< --header-end was given
    std::string m_sUploadDir;    ///< handling 2: where uploads are copied
    bool m_bVerbose = false;     ///< diagnostic stream to standard error
    double m_dSpeed = 1;         ///< timed lines played this many times faster than written
    bool m_bNoWait = false;      ///< timed lines played one after the other without waiting
    /// --speed or --no-wait given: each record carries its line's own time, not the time it
    /// was played (with the built-in configuration).
    bool m_bLineTimes = false;
};

} // namespace tracectl
