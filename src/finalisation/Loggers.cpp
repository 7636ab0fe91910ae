// The loggers that belong to the trace manager, and the closing of their appenders.
#include "C_TraceManager.h"

#include "core/TextConversion.h"
#include "finalisation/LoggerNames.h"

#include <Poco/Path.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggerrepository.h>

#include <unordered_set>

namespace tracemanager {

// Picks the trace manager's loggers out of the log4cxx hierarchy by their names, and through them
// collects log files or closes appenders. The name test is a case-sensitive substring search, so
// "TraceWrapper" and "Content.Alert" pass and "content" does not. The hierarchy is the shared
// state: LoggersRootFirst takes a list of it for the walks, while CloseAppenders treats the root
// apart because the root's name would fail the test.
bool HoldsTraceManagerWord(const std::string& i_sText) {
    return i_sText.find("Header") != std::string::npos ||
           i_sText.find("Wrapper") != std::string::npos ||
           i_sText.find("Content") != std::string::npos;
}

namespace {

// A logger's repository is set through a protected member of log4cxx's Logger: a derived class
// may name it, and the pointer to the member then works on any logger.
class LoggerRepositoryAccess : public log4cxx::Logger {
public:
    using Setter = void (log4cxx::Logger::*)(log4cxx::spi::LoggerRepository*);
    static Setter SetRepository() { return &LoggerRepositoryAccess::setHierarchy; }
};

} // namespace

void SilenceLogger(const log4cxx::LoggerPtr& i_pLogger) {
    const log4cxx::LevelPtr pOff = log4cxx::Level::getOff();
    // getLevel is the logger's own level, null when it is inherited: a logger that merely inherits
    // OFF still gets its own.
    if (i_pLogger->getLevel() == pOff) {
        return;
    }
    log4cxx::Logger& oLogger = *i_pLogger;
    // Read before the setter clears it, since the same pointer is put back after setLevel.
    log4cxx::spi::LoggerRepository* pRepository = oLogger.getLoggerRepository();
    // Without a repository setLevel refreshes this logger's own threshold only.
    (oLogger.*LoggerRepositoryAccess::SetRepository())(nullptr);
    oLogger.setLevel(pOff);
    (oLogger.*LoggerRepositoryAccess::SetRepository())(pRepository);
}

log4cxx::LoggerList LoggersRootFirst() {
    const log4cxx::LoggerPtr pRoot = log4cxx::Logger::getRootLogger();
    log4cxx::LoggerList vecLoggers = pRoot->getLoggerRepository()->getCurrentLoggers();
    // getCurrentLoggers leaves the root out, so it is added by hand, at the front.
    vecLoggers.insert(vecLoggers.begin(), pRoot);
    return vecLoggers;
}

std::vector<std::string> TraceManagerLogFiles() {
    std::vector<std::string> vecFiles;
    std::unordered_set<std::string> setSeen;
    for (const log4cxx::LoggerPtr& pLogger : LoggersRootFirst()) {
        if (!HoldsTraceManagerWord(FromLogString(pLogger->getName()))) {
            continue;
        }
        for (const log4cxx::AppenderPtr& pAppender : pLogger->getAllAppenders()) {
            const log4cxx::FileAppenderPtr pFile = log4cxx::cast<log4cxx::FileAppender>(pAppender);
            if (!pFile) {
                continue;
            }
            // Going through Poco::Path gives one spelling to equal paths: "logs/./a.xml" and
            // "logs/a.xml" count as one file, kept at its first place in the walk.
            const std::string sPath = Poco::Path(FromLogString(pFile->getFile())).toString();
            if (setSeen.insert(sPath).second) {
                vecFiles.push_back(sPath);
            }
        }
    }
    return vecFiles;
}

} // namespace tracemanager

bool C_TraceManager::IsTraceManagerLogger(const std::string& i_sLoggerName) {
    return tracemanager::HoldsTraceManagerWord(i_sLoggerName);
}

void C_TraceManager::CloseAppenders() {
    const log4cxx::LoggerPtr pRoot = log4cxx::Logger::getRootLogger();
    for (const log4cxx::AppenderPtr& pAppender : pRoot->getAllAppenders()) {
        pAppender->close();
    }
    for (const log4cxx::LoggerPtr& pLogger : pRoot->getLoggerRepository()->getCurrentLoggers()) {
        if (IsTraceManagerLogger(tracemanager::FromLogString(pLogger->getName()))) {
            // Closed appenders stay attached to their logger, so logging has to be configured
            // again before they can write.
            pLogger->closeNestedAppenders();
        }
    }
}
