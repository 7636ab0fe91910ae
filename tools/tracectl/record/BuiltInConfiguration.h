// The log4cxx configuration built into tracectl, and the log directory beside the traces.
#pragma once

#include <string>

namespace tracectl {

/// The configuration text: the loggers Header, Content, Content.Alert and TraceWrapper, whose
/// file appenders write EngineLog_Header.xml, EngineLog_Content.xml and EngineLog_Wrapper.xml
/// in i_sLogDirectory (an absolute path) as UTF-8, one "%m%n" record after the other; each
/// content record wrapped as <Record time=".." level=".." logger="..">%m</Record>.
std::string BuiltInConfigurationText(const std::string& i_sLogDirectory);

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
    bool Create(const std::string& i_sLogDirectory, std::string& o_sError);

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
