// The built-in log4cxx configuration, its private directory and the log directory.
#include "BuiltInConfiguration.h"

#include "LogSlot.h"
#include "StandardStreams.h"

#include "LogConfiguration.h"
#include "XmlEscape.h"

#include <log4cxx/logger.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include <vector>

namespace tracectl {

const char kRecordTimeKey[] = "tracectl.time";

namespace {

bool IsContentChildName(const std::string& i_sLogger) {
    return i_sLogger.size() > 8 && i_sLogger.compare(0, 8, "Content.") == 0 &&
           i_sLogger != "Content.Alert";
}

} // namespace

bool IsContentChild(const ScriptLine& i_oLine) {
    return (i_oLine.m_eCommand == E_ScriptCommand::Message ||
            i_oLine.m_eCommand == E_ScriptCommand::Xml) &&
           IsContentChildName(i_oLine.m_sLogger);
}

void DeclareContentLogger(const std::string& i_sLogger) {
    // A logger made in the repository finds Content as its parent, and writes through its
    // appender at its level.
    log4cxx::Logger::getLogger(i_sLogger);
}

std::vector<std::string> ScriptContentLoggers(const std::vector<std::string>& i_vecLoggers) {
    std::vector<std::string> vecLoggers;
    for (const std::string& sLogger : i_vecLoggers) {
        if (IsContentChildName(sLogger)) {
            vecLoggers.push_back(sLogger);
        }
    }
    return vecLoggers;
}

std::string BuiltInConfigurationText(const std::string& i_sLogDirectory,
                                     const BuiltInLoggers& i_oLoggers) {
    // The content records carry their time, level and logger, for the viewer; the header
    // records stay as they are.
    tracemanager::logconfig::TraceLogSettings oSettings;
    oSettings.m_sLogDirectory = i_sLogDirectory;
    oSettings.m_sContentPattern = tracemanager::logconfig::kRecordPattern;
    if (i_oLoggers.m_bGivenTimes) {
        const std::string sWritten = "%d{yyyy-MM-dd HH:mm:ss.SSS}";
        oSettings.m_sContentPattern.replace(oSettings.m_sContentPattern.find(sWritten),
                                            sWritten.size(),
                                            std::string("%X{") + kRecordTimeKey + "}");
    }
    // Neither a level nor an appender: each inherits Content's, as a child logger does. The
    // names come from the script, so they are escaped like any attribute value.
    for (const std::string& sLogger : i_oLoggers.m_vecContentLoggers) {
        oSettings.m_sExtra +=
            "  <logger name=\"" +
            tracemanager::xml::Escaped(sLogger, tracemanager::xml::E_Escape::Attribute) + "\"/>\n";
    }
    return tracemanager::logconfig::TraceConfigurationText(oSettings);
}

BuiltInConfiguration::~BuiltInConfiguration() {
    Remove();
}

bool BuiltInConfiguration::Create(const std::string& i_sLogDirectory,
                                  const BuiltInLoggers& i_oLoggers, std::string& o_sError) {
    std::error_code oMade;
    std::filesystem::create_directories(i_sLogDirectory, oMade);
    if (oMade || !std::filesystem::is_directory(i_sLogDirectory, oMade)) {
        o_sError = "cannot make the log directory " + i_sLogDirectory +
                   (oMade ? ": " + oMade.message() : std::string());
        return false;
    }
    m_sLogDirectory = i_sLogDirectory;
    std::string sTemplate = TemporaryDirectory() + "/tracectl-XXXXXX";
    std::vector<char> vecPath(sTemplate.begin(), sTemplate.end());
    vecPath.push_back('\0');
    if (::mkdtemp(vecPath.data()) == nullptr) {
        o_sError =
            "cannot make a temporary log directory from " + sTemplate + ": " + std::strerror(errno);
        return false;
    }
    m_sDirectory = vecPath.data();
    // log4cxx names its files in the locale's character set, so a trace directory whose name is
    // not plain ASCII (Latin-1 bytes, say) cannot be written into its configuration: the log
    // files are named through a link of the private directory to the log directory instead.
    m_sLink = m_sDirectory + "/logs";
    if (::symlink(m_sLogDirectory.c_str(), m_sLink.c_str()) != 0) {
        o_sError = "cannot link " + m_sLink + " to the log directory: " + std::strerror(errno);
        m_sLink.clear();
        Remove();
        return false;
    }
    m_sFile = m_sDirectory + "/log4cxx.xml";
    std::ofstream oFile(m_sFile, std::ios::binary);
    oFile << BuiltInConfigurationText(m_sLink, i_oLoggers);
    oFile.close();
    if (!oFile) {
        o_sError = "cannot write the built-in configuration " + m_sFile;
        Remove();
        return false;
    }
    return true;
}

bool BuiltInConfiguration::Remove() {
    std::error_code oError;
    if (!m_sDirectory.empty()) {
        std::filesystem::remove(m_sFile, oError);
        if (!m_sLink.empty()) {
            std::filesystem::remove(m_sLink, oError);
            m_sLink.clear();
        }
        std::filesystem::remove(m_sDirectory, oError);
        m_sDirectory.clear();
        m_sFile.clear();
    }
    if (m_sLogDirectory.empty()) {
        return true;
    }
    // Removed only when empty: a run refused because another one holds it never gets here.
    const bool bLeft = HoldsRecords(m_sLogDirectory);
    std::filesystem::remove(m_sLogDirectory, oError);
    m_sLogDirectory.clear();
    return !bLeft;
}

} // namespace tracectl
