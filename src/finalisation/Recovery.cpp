// Records an earlier run left in the log files (a host that died mid-trace, or a trace that
// could not be finished nor kept) become a trace of their own before the next trace starts.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "core/TextConversion.h"
#include "finalisation/LoggerNames.h"
#include "finalisation/WrapperDocument.h"
#include "naming/NameParts.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Path.h>
#include <log4cxx/xml/domconfigurator.h>

namespace {

const char kWrapperFileName[] = "EngineLog_Wrapper.xml";
const char kRecoveredPrefix[] = "Recovered_";

/// The header, content and other log files (the wrapper is rewritten anyway) that hold
/// records; o_oNewest is the latest modification time among them.
std::vector<std::string> FilesWithRecords(Poco::Timestamp& o_oNewest) {
    std::vector<std::string> vecFiles;
    for (const std::string& sFile : tracemanager::TraceManagerLogFiles()) {
        if (Poco::Path(sFile).getFileName() == kWrapperFileName) {
            continue;
        }
        try {
            const Poco::File oFile(sFile);
            if (oFile.exists() && oFile.isFile() && oFile.getSize() > 0) {
                if (vecFiles.empty() || oFile.getLastModified() > o_oNewest) {
                    o_oNewest = oFile.getLastModified();
                }
                vecFiles.push_back(sFile);
            }
        } catch (const Poco::Exception&) {
        }
    }
    return vecFiles;
}

/// "Recovered_" and the local date of the last record, as a file name: the same clean-up as
/// the names built from the pattern.
std::string RecoveredName(const Poco::Timestamp& i_oDate, const std::string& i_sDateFormat) {
    std::string sName =
        kRecoveredPrefix + Poco::DateTimeFormatter::format(
                               Poco::LocalDateTime(Poco::DateTime(i_oDate)), i_sDateFormat);
    tracemanager::CleanNamePart(sName);
    return sName;
}

} // namespace

bool C_TraceManager::RecoverLeftRecords() {
    Poco::Timestamp oNewest;
    const std::vector<std::string> vecFiles = FilesWithRecords(oNewest);
    if (vecFiles.empty()) {
        return true;
    }
    tracemanager::ManagerLine(tracemanager::diagnostics::kActivateTrace)
        << "records of an earlier run found, finishing them apart[" << vecFiles.front() << "]"
        << endl;
    // The sealed sequence of the run that left these records died with it: a recovered trace
    // has no closing seal, and reads as cut when it is deciphered.
    m_sWrapperContent = tracemanager::WrapperDocument(!m_sStyleSheet.empty(),
                                                      tracemanager::TraceUsesXmlLayout(), "");
    m_sRecoveredTraceName = RecoveredName(oNewest, m_sTraceDateFormat);
    FinishTraceFiles("", "", "");
    m_sRecoveredTraceName.clear();
    if (!m_sFinishedTraceFile.empty()) {
        tracemanager::ManagerLine(tracemanager::diagnostics::kActivateTrace)
            << tracemanager::diagnostics::kEarlierRunFinished << m_sFinishedTraceFile << "]"
            << endl;
    }

    // Cleaning closed the appenders and turned the loggers off: the new trace needs them again.
    log4cxx::xml::DOMConfigurator::configure(tracemanager::ToLogString(m_sTraceConfigFile));
    Poco::Timestamp oIgnored;
    if (!FilesWithRecords(oIgnored).empty()) {
        // Neither finished nor kept: a trace started now would append to them and mix two runs.
        tracemanager::ManagerLine(tracemanager::diagnostics::kActivateTrace)
            << "records of an earlier run still in the log files"
            << tracemanager::diagnostics::kTracingNotStarted << vecFiles.front() << "]" << endl;
        return false;
    }
    return true;
}
