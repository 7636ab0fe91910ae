// Log file cleaning: delete the files of the trace manager loggers once a trace is finished.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "core/TextConversion.h"
#include "finalisation/LoggerNames.h"

#include <Poco/Path.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>

// Closes the appenders, then walks the trace manager loggers root first, turns each one off and
// hands the file of each of its file appenders to DeleteOldFile. A failed deletion does not stop
// the walk; it only makes the answer false.
bool C_TraceManager::CleanLogFiles() {
    bool bResult = true;
    CloseAppenders();

    for (const log4cxx::LoggerPtr& pLogger : tracemanager::LoggersRootFirst()) {
        if (!IsTraceManagerLogger(tracemanager::FromLogString(pLogger->getName()))) {
            continue;
        }
        tracemanager::SilenceLogger(pLogger);
        for (const log4cxx::AppenderPtr& pAppender : pLogger->getAllAppenders()) {
            tracemanager::ManagerLine("C_TraceManager::CleanLogFiles")
                << "for appenders[" << tracemanager::FromLogString(pAppender->getName()) << "]"
                << endl;
            const log4cxx::FileAppenderPtr pFile = log4cxx::cast<log4cxx::FileAppender>(pAppender);
            if (pFile) {
                const Poco::Path oPath(tracemanager::FromLogString(pFile->getFile()));
                // True does not prove the file gone: DeleteOldFile also answers true for a path
                // without a trace manager word, which it leaves in place.
                if (!DeleteOldFile(oPath.toString())) {
                    bResult = false;
                }
            }
        }
    }
    return bResult;
}
