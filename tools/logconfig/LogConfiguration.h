// The log4cxx XML configuration text that a trace needs, built in one place for the tests, the
// benchmarks and tracectl (a host brings its own configuration; config/log4cxx.xml is the sample).
#pragma once

#include <string>

namespace tracemanager {
namespace logconfig {

/// How one file appender writes. The texts are plain: they are escaped where they are written.
struct AppenderSettings {
    std::string m_sPattern = "%m%n"; ///< the PatternLayout's ConversionPattern
    /// The Encoding parameter; empty: none, so that log4cxx's default encoder (the locale's)
    /// writes, which turns every non-ASCII character into '?' in the "C" locale.
    std::string m_sEncoding = "UTF-8";
    /// false truncates the file when the appender opens it, and so also when deactivation
    /// reopens the header appender.
    bool m_bAppend = true;
    /// Every record on disk as soon as it is logged: log4cxx's default, so the parameter is
    /// written only when off.
    bool m_bImmediateFlush = true;
};

/// The configuration of a trace: the loggers "Header" (INFO), "Content" (DEBUG) with its child
/// "Content.Alert" (WARN) and "TraceWrapper" (INFO), the first, second and last without
/// additivity, writing through the appenders "HeaderFile", "ContentFile" and "WrapperFile"
/// into EngineLog_Header.xml, EngineLog_Content.xml and EngineLog_Wrapper.xml of the log
/// directory. The root logger is OFF.
struct TraceLogSettings {
    /// The log directory, without a final separator. Any bytes: it is escaped for the
    /// attribute value. log4cxx still expands "${name}" in it (from its properties and the
    /// environment), so a directory named from outside is best reached through a link.
    std::string m_sLogDirectory;
    AppenderSettings m_oAppender; ///< the header and wrapper appenders, and the content's
    /// The content appender's pattern instead of m_oAppender's, when not empty.
    std::string m_sContentPattern;
    /// Further appenders and loggers, XML written as it stands, before the root logger.
    std::string m_sExtra;
};

/// The content records wrapped in one element that carries their time, level and logger:
/// <Record time=".." level=".." logger="..">message</Record>, one a line, as the sample does.
extern const char kRecordPattern[];

/// One <appender> element: a FileAppender named i_sName writing i_sFile with a PatternLayout.
std::string FileAppenderText(const std::string& i_sName, const std::string& i_sFile,
                             const AppenderSettings& i_oSettings = AppenderSettings());

/// One <logger> element: i_sName at i_sLevel, additivity off, writing through i_sAppender.
std::string LoggerText(const std::string& i_sName, const std::string& i_sLevel,
                       const std::string& i_sAppender);

/// The whole configuration document of a trace.
std::string TraceConfigurationText(const TraceLogSettings& i_oSettings);

} // namespace logconfig
} // namespace tracemanager
