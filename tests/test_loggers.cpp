// Trace manager loggers: the name test and the closing of appenders.
#include "LogConfiguration.h"
#include "TestSupport.h"

#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <gtest/gtest.h>

using namespace testsupport;

// The match is a case-sensitive substring search: "xContenty" passes because "Content" may stand
// anywhere in the name, while "content.alert" and "WRAPPER" fail on case alone.
TEST(TraceManagerLogger, NameHoldsHeaderWrapperOrContentCaseSensitively) {
    TestManager oManager;
    const std::pair<const char*, bool> aCases[] = {
        {"Header", true},  {"Content.Alert", true},  {"MyWrapperLogger", true}, {"xContenty", true},
        {"header", false}, {"content.alert", false}, {"WRAPPER", false},        {"", false},
        {"Engine", false},
    };
    for (const auto& oCase : aCases) {
        EXPECT_EQ(oCase.second, oManager.IsTraceManagerLogger(oCase.first)) << oCase.first;
    }
}

TEST(TraceManagerLogger, CloseAppendersClosesRootAndTraceManagerLoggersOnly) {
    TempDir oDir;
    Log4cxxReset oReset;
    tracemanager::logconfig::AppenderSettings oPlain;
    oPlain.m_sEncoding.clear();
    // Each appender shares its name with its file, so "other" writes other.log and every file
    // shows the state of one appender.
    auto appender = [&](const std::string& i_sName) {
        return tracemanager::logconfig::FileAppenderText(i_sName, oDir.file(i_sName + ".log"),
                                                         oPlain);
    };
    // Turning additivity off keeps the two loggers' records out of the root's appender, so
    // root.log can only hold the root's own record. The name "content.lower" has a small c, which
    // puts its logger outside the name test.
    const std::string sConfig =
        "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n" +
        appender("root") + appender("content") + appender("other") +
        "  <logger name=\"Content\" additivity=\"false\"><level value=\"INFO\"/>"
        "<appender-ref ref=\"content\"/></logger>\n"
        "  <logger name=\"content.lower\" additivity=\"false\"><level value=\"INFO\"/>"
        "<appender-ref ref=\"other\"/></logger>\n"
        "  <root><level value=\"INFO\"/><appender-ref ref=\"root\"/></root>\n"
        "</log4j:configuration>\n";
    WriteFile(oDir.file("log4cxx.xml"), sConfig);
    log4cxx::xml::DOMConfigurator::configure(oDir.file("log4cxx.xml"));

    TestManager oManager;
    oManager.CloseAppenders();
    log4cxx::Logger::getLogger("Content")->info("to content");
    log4cxx::Logger::getLogger("content.lower")->info("to other");
    log4cxx::Logger::getRootLogger()->info("to root");

    EXPECT_EQ("", ReadFile(oDir.file("content.log")));
    EXPECT_EQ("to other\n", ReadFile(oDir.file("other.log")));
    EXPECT_EQ("", ReadFile(oDir.file("root.log")));
    // Level and appender list are unchanged after the closing, so the empty files come from closed
    // appenders, not from a raised level or a detached appender.
    EXPECT_EQ(log4cxx::Level::getInfo(), log4cxx::Logger::getRootLogger()->getLevel());
    EXPECT_EQ(1u, log4cxx::Logger::getLogger("Content")->getAllAppenders().size());
}
