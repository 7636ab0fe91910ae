// The wrapper document of a finishing trace: the variant, the log4j namespace, the closing seal.
#include "finalisation/WrapperDocument.h"

#include "core/TextConversion.h"
#include "finalisation/LoggerNames.h"

#include <log4cxx/appender.h>
#include <log4cxx/layout.h>
#include <log4cxx/xml/xmllayout.h>

namespace tracemanager {

std::string WrapperDocument(bool i_bStyleSheet, bool i_bLog4jNamespace,
                            const std::string& i_sClosing) {
    std::string sDocument = i_bStyleSheet ? kStyleSheetWrapper : kPlainWrapper;
    if (i_bLog4jNamespace) {
        // XMLLayout writes "log4j:event" records without declaring the prefix: declared on the
        // root, the finished file is namespace-well-formed.
        const std::string sRoot = "<RTExecLog";
        sDocument.insert(sDocument.rfind(sRoot) + sRoot.size(),
                         std::string(" xmlns:log4j=\"") + kLog4jNamespace + "\"");
    }
    if (!i_sClosing.empty()) {
        const std::string sEnd = "</RTExecLog>";
        // The translator ends a processing instruction with its own line feed.
        sDocument.insert(sDocument.size() - sEnd.size(), i_sClosing);
    }
    return sDocument;
}

bool TraceUsesXmlLayout() {
    for (const log4cxx::LoggerPtr& pLogger : LoggersRootFirst()) {
        if (!HoldsTraceManagerWord(FromLogString(pLogger->getName()))) {
            continue;
        }
        for (const log4cxx::AppenderPtr& pAppender : pLogger->getAllAppenders()) {
            if (log4cxx::cast<log4cxx::xml::XMLLayout>(pAppender->getLayout())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tracemanager
