// The log4cxx configuration built into tracectl, written into a private log directory.
#pragma once

#include <string>

namespace tracectl {

/// The configuration text: the loggers Header, Content, Content.Alert and TraceWrapper, whose
/// file appenders write EngineLog_Header.xml, EngineLog_Content.xml and EngineLog_Wrapper.xml
/// in i_sLogDirectory (an absolute path) as UTF-8, one "%m%n" record after the other; each
/// content record wrapped as <Record time=".." level=".." logger="..">%m</Record>.
std::string BuiltInConfigurationText(const std::string& i_sLogDirectory);

/// A private temporary directory (mkdtemp under $TMPDIR or /tmp) holding the built-in
/// configuration, removed when it goes unless log files are still in it.
class BuiltInConfiguration {
public:
    BuiltInConfiguration() = default;
    ~BuiltInConfiguration();
    BuiltInConfiguration(const BuiltInConfiguration&) = delete;
    BuiltInConfiguration& operator=(const BuiltInConfiguration&) = delete;

    /// Makes the directory and writes the configuration; false with o_sError set on failure.
    bool Create(std::string& o_sError);

    /// Removes the configuration file, then the directory when nothing else is in it. False
    /// when files remain: the directory then stays, so that no record is lost.
    bool Remove();

    const std::string& File() const { return m_sFile; }
    const std::string& Directory() const { return m_sDirectory; }

private:
    std::string m_sDirectory;
    std::string m_sFile;
};

} // namespace tracectl
