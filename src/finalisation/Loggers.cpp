// The loggers that belong to the trace manager, and the closing of their appenders.
#include "C_TraceManager.h"

#include "core/TextConversion.h"

#include <log4cxx/logger.h>
#include <log4cxx/spi/loggerrepository.h>

bool C_TraceManager::IsTraceManagerLogger(const std::string& i_sLoggerName) {
    return i_sLoggerName.find("Header") != std::string::npos ||
           i_sLoggerName.find("Wrapper") != std::string::npos ||
           i_sLoggerName.find("Content") != std::string::npos;
}

void C_TraceManager::CloseAppenders() {
    const log4cxx::LoggerPtr pRoot = log4cxx::Logger::getRootLogger();
    for (const log4cxx::AppenderPtr& pAppender : pRoot->getAllAppenders()) {
        pAppender->close();
    }
    for (const log4cxx::LoggerPtr& pLogger : pRoot->getLoggerRepository()->getCurrentLoggers()) {
        if (IsTraceManagerLogger(tracemanager::FromLogString(pLogger->getName()))) {
            pLogger->closeNestedAppenders();
        }
    }
}
