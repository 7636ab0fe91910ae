// Records an earlier run left in the log files (a host that died mid-trace, or a trace that
// could not be finished nor kept) become a trace of their own before the next trace starts.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "finalisation/LoggerNames.h"
#include "finalisation/WrapperDocument.h"
#include "names/TraceNames.h"
#include "naming/NameParts.h"
#include "tracing/LoggingConfiguration.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Path.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kWrapperFileName = tracemanager::names::kWrapperLogFile;
const char* const kHeaderFileName = tracemanager::names::kHeaderLogFile;
const char* const kContentFileName = tracemanager::names::kContentLogFile;
const char kRecoveredPrefix[] = "Recovered_";

/// The log files a finalisation merges and then deletes: the header and content files beside
/// the wrapper, written by trace manager loggers. Only they can hold a run's records. Any other
/// file of such a logger (a "Content.Engine" writing logs/engine.log) is neither merged nor,
/// without a marking word, deleted: taking it for an earlier run's records would find it again
/// at every activation.
std::vector<std::string> MergedLogFiles() {
    const std::vector<std::string> vecLogFiles = tracemanager::TraceManagerLogFiles();
    std::string sWrapperDirectory;
    bool bHasWrapper = false;
    for (const std::string& sFile : vecLogFiles) {
        const Poco::Path oPath(sFile);
        if (oPath.getFileName() == kWrapperFileName) {
            // The last one wins, as in the deactivation's walk.
            sWrapperDirectory = Poco::Path(oPath).makeParent().toString();
            bHasWrapper = true;
        }
    }
    std::vector<std::string> vecMerged;
    for (const std::string& sFile : vecLogFiles) {
        const Poco::Path oPath(sFile);
        const std::string& sName = oPath.getFileName();
        if ((sName == kHeaderFileName || sName == kContentFileName) &&
            tracemanager::HoldsTraceManagerWord(sFile) &&
            (!bHasWrapper || Poco::Path(oPath).makeParent().toString() == sWrapperDirectory)) {
            vecMerged.push_back(sFile);
        }
    }
    return vecMerged;
}

/// Whether the file holds anything but white space: log4cxx's line feeds alone are no record,
/// and a trace made of them would be registered and published empty.
bool HoldsRecord(const std::string& i_sFile) {
    const int iFile = ::open(i_sFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (iFile < 0) {
        return false;
    }
    bool bRecord = false;
    char aBuffer[4096];
    ssize_t iRead = 0;
    while (!bRecord && (iRead = ::read(iFile, aBuffer, sizeof(aBuffer))) != 0) {
        if (iRead < 0) {
            // Unreadable now is no proof of emptiness: the merge will say what it can read.
            bRecord = errno != EINTR;
            continue;
        }
        for (ssize_t i = 0; i < iRead && !bRecord; ++i) {
            const char cByte = aBuffer[i];
            bRecord = cByte != ' ' && cByte != '\t' && cByte != '\r' && cByte != '\n';
        }
    }
    ::close(iFile);
    return bRecord;
}

/// The merged log files that hold records; o_oNewest is the latest modification time among
/// them.
std::vector<std::string> FilesWithRecords(Poco::Timestamp& o_oNewest) {
    std::vector<std::string> vecFiles;
    for (const std::string& sFile : MergedLogFiles()) {
        try {
            const Poco::File oFile(sFile);
            if (oFile.exists() && oFile.isFile() && oFile.getSize() > 0 && HoldsRecord(sFile)) {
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
    tracemanager::ConfigureLogging(m_sTraceConfigFile, tracemanager::diagnostics::kActivateTrace);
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
