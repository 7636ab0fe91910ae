// Silencing the trace manager loggers without log4cxx's walk of every logger: each silenced
// logger and each of its descendants takes no record, the other loggers are untouched, and the
// repository still works as one afterwards.
#include "LogConfiguration.h"
#include "TestSupport.h"

#include "finalisation/LoggerNames.h"

#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// A hierarchy with loggers that have no level of their own below ones that have, and a logger
// of another name beside them.
const char kConfiguration[] =
    "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
    "  <logger name=\"Content\"><level value=\"DEBUG\"/></logger>\n"
    "  <logger name=\"Content.Alert\"/>\n"
    "  <logger name=\"Content.Alert.Deep\"><level value=\"INFO\"/></logger>\n"
    "  <logger name=\"Content.Alert.Deep.Leaf\"/>\n"
    "  <logger name=\"Header\"><level value=\"INFO\"/></logger>\n"
    "  <logger name=\"Engine\"><level value=\"INFO\"/></logger>\n"
    "  <logger name=\"Engine.Child\"/>\n"
    "  <root><level value=\"DEBUG\"/></root>\n"
    "</log4j:configuration>\n";

const std::vector<std::string> kTraceManagerLoggers = {
    "Content", "Content.Alert", "Content.Alert.Deep", "Content.Alert.Deep.Leaf", "Header"};

bool TakesAnyRecord(const std::string& i_sName) {
    return log4cxx::Logger::getLogger(i_sName)->isEnabledFor(log4cxx::Level::getFatal());
}

} // namespace

// Parents before children, children before parents, and the list order of the walk: in every
// order each trace manager logger ends at OFF and nothing below one of them takes a record.
TEST(LoggerSilencing, EveryOrderSilencesTheWholeSubtreeAndNothingElse) {
    const std::vector<std::string> vecRootFirst = kTraceManagerLoggers;
    std::vector<std::string> vecLeavesFirst = kTraceManagerLoggers;
    std::reverse(vecLeavesFirst.begin(), vecLeavesFirst.end());
    const std::vector<std::string> vecMixed = {"Content.Alert.Deep", "Header", "Content",
                                               "Content.Alert.Deep.Leaf", "Content.Alert"};
    for (const auto& vecOrder : {vecRootFirst, vecLeavesFirst, vecMixed}) {
        TempDir oDir;
        Log4cxxReset oReset;
        WriteFile(oDir.file("log4cxx.xml"), kConfiguration);
        log4cxx::xml::DOMConfigurator::configure(oDir.file("log4cxx.xml"));
        log4cxx::spi::LoggerRepository* pRepository =
            log4cxx::Logger::getRootLogger()->getLoggerRepository();

        for (const std::string& sName : vecOrder) {
            tracemanager::SilenceLogger(log4cxx::Logger::getLogger(sName));
        }
        for (const std::string& sName : kTraceManagerLoggers) {
            const log4cxx::LoggerPtr pLogger = log4cxx::Logger::getLogger(sName);
            EXPECT_EQ(log4cxx::Level::getOff(), pLogger->getLevel()) << sName;
            EXPECT_FALSE(TakesAnyRecord(sName)) << sName << " after " << vecOrder.front();
            EXPECT_EQ(pRepository, pLogger->getLoggerRepository()) << sName;
        }
        EXPECT_TRUE(log4cxx::Logger::getLogger("Engine")->isInfoEnabled());
        EXPECT_TRUE(log4cxx::Logger::getLogger("Engine.Child")->isInfoEnabled());
        EXPECT_TRUE(log4cxx::Logger::getRootLogger()->isDebugEnabled());
        EXPECT_EQ(log4cxx::Level::getDebug(), log4cxx::Logger::getRootLogger()->getLevel());

        // The repository still rules its loggers: a new logger inherits, and a change of level
        // made the usual way reaches the descendants.
        EXPECT_FALSE(TakesAnyRecord("Content.Alert.New"));
        log4cxx::Logger::getLogger("Content.Alert")->setLevel(log4cxx::Level::getWarn());
        EXPECT_TRUE(TakesAnyRecord("Content.Alert.New"));
        EXPECT_FALSE(TakesAnyRecord("Content.Alert.Deep.Leaf"));
    }
}
