// The log4cxx configuration text of a trace, as log4cxx itself reads it and writes through it.
#include "LogConfiguration.h"
#include "TestSupport.h"

#include <Poco/File.h>
#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace testsupport;
namespace logconfig = tracemanager::logconfig;

namespace {

const char kHeaderLog[] = "EngineLog_Header.xml";
const char kContentLog[] = "EngineLog_Content.xml";
const char kWrapperLog[] = "EngineLog_Wrapper.xml";

/// A log directory named with every byte an attribute value must escape, and a space, in a
/// fresh temporary directory: a configuration that wrote the name as it stands would name
/// another file, or none. log4cxx is configured from a real file beside it.
class AwkwardLogDirectory {
public:
    AwkwardLogDirectory() : m_sLogDir(m_oDir.file("lo\"g &<dir> x")) {
        Poco::File(m_sLogDir).createDirectories();
    }

    const std::string& path() const { return m_sLogDir; }

    /// Writes the text to a file and configures log4cxx from it; true when log4cxx took it.
    bool Configure(const std::string& i_sText) const {
        WriteFile(m_oDir.file("log4cxx.xml"), i_sText);
        return log4cxx::xml::DOMConfigurator::configure(m_oDir.file("log4cxx.xml")) ==
               log4cxx::spi::ConfigurationStatus::Configured;
    }

    /// A log file's text, the time of each record made "T".
    std::string Log(const std::string& i_sName) const {
        static const std::regex s_oTime(
            "time=\"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\"");
        return std::regex_replace(ReadFile(m_sLogDir + "/" + i_sName), s_oTime, "time=\"T\"");
    }

    /// What is in the temporary directory, and what in the log directory.
    std::vector<std::string> Beside() const { return ListDir(m_oDir.path()); }
    std::vector<std::string> Logs() const { return ListDir(m_sLogDir); }

private:
    TempDir m_oDir;
    Log4cxxReset m_oReset; // goes first: the appenders close before their files do
    std::string m_sLogDir;
};

/// One record to each logger a trace uses, at its level and below it, and one to a logger of
/// no trace. Wide, so that the appender's encoder alone decides the bytes of the 'é'.
void LogToEveryLogger() {
    using log4cxx::Logger;
    Logger::getLogger("Header")->debug(L"header below");
    Logger::getLogger("Header")->info(L"header");
    Logger::getLogger("Content")->trace(L"content below");
    Logger::getLogger("Content")->debug(L"caf\u00e9");
    Logger::getLogger("Content.Alert")->info(L"alert below");
    Logger::getLogger("Content.Alert")->warn(L"alert");
    Logger::getLogger("TraceWrapper")->debug(L"wrapper below");
    Logger::getLogger("TraceWrapper")->info(L"wrapper");
    Logger::getLogger("Other")->fatal(L"other");
}

} // namespace

// Each setting as log4cxx reads it: the records land in their files at their loggers' levels,
// read before log4cxx lets the files go (every record is flushed as it is logged). The header
// file holds a record of an earlier run, which appending keeps.
TEST(TraceLogConfiguration, EachLoggerWritesItsFileAsTheSettingsSay) {
    const struct {
        const char* pName;
        std::function<void(logconfig::TraceLogSettings&)> fnSet;
        std::string sHeader;
        std::string sContent;
        std::string sWrapper;
    } aCases[] = {
        {"defaults", [](logconfig::TraceLogSettings&) {}, "earlier\nheader\n",
         "caf\xc3\xa9\nalert\n", "wrapper\n"},
        {"the record pattern for the content",
         [](logconfig::TraceLogSettings& io_oSet) {
             io_oSet.m_sContentPattern = logconfig::kRecordPattern;
         },
         "earlier\nheader\n",
         "<Record time=\"T\" level=\"DEBUG\" logger=\"Content\">caf\xc3\xa9</Record>\n"
         "<Record time=\"T\" level=\"WARN\" logger=\"Content.Alert\">alert</Record>\n",
         "wrapper\n"},
        {"one pattern for every appender",
         [](logconfig::TraceLogSettings& io_oSet) {
             io_oSet.m_oAppender.m_sPattern = "%p <%c> & %m%n";
         },
         "earlier\nINFO <Header> & header\n",
         "DEBUG <Content> & caf\xc3\xa9\nWARN <Content.Alert> & alert\n",
         "INFO <TraceWrapper> & wrapper\n"},
        {"log4cxx's default encoder (the \"C\" locale's)",
         [](logconfig::TraceLogSettings& io_oSet) { io_oSet.m_oAppender.m_sEncoding.clear(); },
         "earlier\nheader\n", "caf?\nalert\n", "wrapper\n"},
        {"no appending",
         [](logconfig::TraceLogSettings& io_oSet) { io_oSet.m_oAppender.m_bAppend = false; },
         "header\n", "caf\xc3\xa9\nalert\n", "wrapper\n"},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.pName);
        AwkwardLogDirectory oDir;
        WriteFile(oDir.path() + "/" + kHeaderLog, "earlier\n");
        logconfig::TraceLogSettings oSettings;
        oSettings.m_sLogDirectory = oDir.path();
        oCase.fnSet(oSettings);
        ASSERT_TRUE(oDir.Configure(logconfig::TraceConfigurationText(oSettings)));
        LogToEveryLogger();

        EXPECT_EQ(oCase.sHeader, oDir.Log(kHeaderLog));
        EXPECT_EQ(oCase.sContent, oDir.Log(kContentLog));
        EXPECT_EQ(oCase.sWrapper, oDir.Log(kWrapperLog));
        EXPECT_EQ((std::vector<std::string>{kContentLog, kHeaderLog, kWrapperLog}), oDir.Logs());
        EXPECT_EQ((std::vector<std::string>{"lo\"g &<dir> x", "log4cxx.xml"}), oDir.Beside());
    }
}

// A test's own appender and logger, with names that need escaping too, beside the trace's.
TEST(TraceLogConfiguration, ExtraAppendersAndLoggersWriteBesideTheTraceLoggers) {
    AwkwardLogDirectory oDir;
    logconfig::AppenderSettings oHost;
    oHost.m_sPattern = "%c|%m%n";
    logconfig::TraceLogSettings oSettings;
    oSettings.m_sLogDirectory = oDir.path();
    oSettings.m_sExtra =
        logconfig::FileAppenderText("Host \"&\" <File>", oDir.path() + "/Host.log", oHost) +
        logconfig::LoggerText("Host<\"&\">", "INFO", "Host \"&\" <File>");
    ASSERT_TRUE(oDir.Configure(logconfig::TraceConfigurationText(oSettings)));
    log4cxx::Logger::getLogger("Host<\"&\">")->debug(L"host below");
    log4cxx::Logger::getLogger("Host<\"&\">")->info(L"host");
    LogToEveryLogger();

    EXPECT_EQ("Host<\"&\">|host\n", oDir.Log("Host.log"));
    EXPECT_EQ("caf\xc3\xa9\nalert\n", oDir.Log(kContentLog));
    EXPECT_EQ((std::vector<std::string>{kContentLog, kHeaderLog, kWrapperLog, "Host.log"}),
              oDir.Logs());
}
