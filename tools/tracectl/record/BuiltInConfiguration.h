// The log4cxx configuration built into tracectl, and the log directory beside the traces.
#pragma once

#include "ScriptReader.h"

#include <string>
#include <vector>

namespace tracectl {

/// What a run's script asks of the built-in configuration.
struct BuiltInLoggers {
    /// Loggers under Content that the script names (Content.Engine, ...): each declared, so
    /// that it writes through the content appender as Content does.
    std::vector<std::string> m_vecContentLoggers;
    /// The content records carry the time tracectl gives them (kRecordTimeKey of the mapped
    /// diagnostic context) instead of the time they are written: a replay that does not keep
    /// the script's pace still writes each line's own time.
    bool m_bGivenTimes = false;
};

/// The key of log4cxx's mapped diagnostic context that holds a record's time, as
/// yyyy-MM-dd HH:mm:ss.SSS in local time, when BuiltInLoggers::m_bGivenTimes.
extern const char kRecordTimeKey[];

/// The Content.* loggers among the loggers a script names, in their order (Content.Alert, which
/// the configuration always has, left out).
std::vector<std::string> ScriptContentLoggers(const std::vector<std::string>& i_vecLoggers);

/// Whether a script line names a logger under Content that the built-in configuration has to
/// declare (Content.Alert it always has).
bool IsContentChild(const ScriptLine& i_oLine);

/// Declares a logger under Content once the built-in configuration is in force, for a followed
/// script, whose lines arrive after it was read: the logger writes as Content does, as those
/// the file declares for a script read whole.
void DeclareContentLogger(const std::string& i_sLogger);

/// The configuration text: the loggers Header, Content, Content.Alert, those of i_oLoggers and
/// TraceWrapper, whose file appenders write EngineLog_Header.xml, EngineLog_Content.xml and
/// EngineLog_Wrapper.xml in i_sLogDirectory (an absolute path) as UTF-8, one "%m%n" record
/// after the other; each content record wrapped as
/// <Record time=".." level=".." logger="..">%m</Record>.
std::string BuiltInConfigurationText(const std::string& i_sLogDirectory,
                                     const BuiltInLoggers& i_oLoggers);

/// The built-in configuration in a private temporary directory (mkdtemp under $TMPDIR or /tmp),
/// writing into a log directory that stays where later runs look: what a killed run leaves
/// there is finished by the next run as a recovered trace. Both go when it goes, the log
/// directory only when it is empty.
class BuiltInConfiguration {
public:
    BuiltInConfiguration() = default;
    ~BuiltInConfiguration();
    BuiltInConfiguration(const BuiltInConfiguration&) = delete;
    BuiltInConfiguration& operator=(const BuiltInConfiguration&) = delete;

    /// Makes the log directory i_sLogDirectory (absolute) and the private directory, and writes
    /// the configuration; false with o_sError set on failure.
    bool Create(const std::string& i_sLogDirectory, const BuiltInLoggers& i_oLoggers,
                std::string& o_sError);

    /// Removes the configuration file and its directory, and the log directory when nothing is
    /// in it. False when log files remain there: they stay, so that no record is lost.
    bool Remove();

    const std::string& File() const { return m_sFile; }
    const std::string& LogDirectory() const { return m_sLogDirectory; }

private:
    std::string m_sDirectory;
    std::string m_sLogDirectory;
    std::string m_sLink;
    std::string m_sFile;
};

} // namespace tracectl
