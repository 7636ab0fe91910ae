// Faults of the host's setup: configurations a new user or a careless administrator writes, and
// what the next run finds in the log directory because of them.
#include "LogConfiguration.h"
#include "TraceManagerDiagnostics.h"
#include "fault/FaultTrace.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace faulttest;

namespace {

class ConfigurationFaultTest : public FaultTrace {
protected:
    /// The manager's diagnostic lines that hold i_sText.
    static std::vector<std::string> LinesWith(DiagnosticCapture& io_oCapture,
                                              const std::string& i_sText) {
        std::vector<std::string> vecFound;
        for (const std::string& sLine :
             io_oCapture.texts(tracemanager::diagnostics::kManagerSource)) {
            if (sLine.find(i_sText) != std::string::npos) {
                vecFound.push_back(sLine);
            }
        }
        return vecFound;
    }
};

} // namespace

// A trace manager logger whose file carries no marking word is never deleted, so it holds
// records at every activation: they are not an earlier run's, since no finalisation merges them.
TEST_F(ConfigurationFaultTest, AManagerLoggerFileThatIsNeverMergedIsNoEarlierRun) {
    namespace logconfig = tracemanager::logconfig;
    const std::string sEngineLog = m_sLogDir + "/engine.log";
    WriteFile(
        m_oDir.file("log4cxx.xml"),
        TraceConfiguration(m_sLogDir, "%m%n",
                           logconfig::FileAppenderText("EngineFile", sEngineLog, {}) +
                               logconfig::LoggerText("Content.Engine", "DEBUG", "EngineFile")));
    const auto fnTrace = [](C_TraceManager& io_oManager, const std::string& i_sName) {
        io_oManager.ActivateTrace("<Start/>");
        io_oManager.Trace("Content.Engine", TRACE_LEVEL_INFO, "engine " + i_sName, "S1", false);
        io_oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>" + i_sName + "</M>", "S1", false);
        io_oManager.DeactivateTrace("<End/>", "Run", i_sName, "");
        return io_oManager.IsTraceActivated() ? 1 : 0;
    };
    DiagnosticCapture oCapture;
    fnTrace(m_oManager, "first");
    fnTrace(m_oManager, "second");
    // Another process on the same configuration, as every later host.
    EXPECT_EQ(0, RunInChild([&] {
                  TestManager oManager;
                  Configure(oManager);
                  fnTrace(oManager, "third");
                  return Exists(Finished("third")) ? 0 : 1;
              }));

    for (const char* sName : {"first", "second", "third"}) {
        EXPECT_NE(std::string::npos,
                  ReadFile(Finished(sName)).find("<M>" + std::string(sName) + "</M>"))
            << sName;
    }
    EXPECT_TRUE(Recovered().empty());
    EXPECT_TRUE(LinesWith(oCapture, "earlier run").empty());
    EXPECT_EQ("engine first\nengine second\nengine third\n", ReadFile(sEngineLog));
    ASSERT_EQ(2u, Registry().size());
}

// Log files that hold only line feeds make no trace: nothing empty is registered or published.
TEST_F(ConfigurationFaultTest, LogFilesOfWhiteSpaceOnlyAreNoEarlierRun) {
    ASSERT_EQ(0, ::mkdir(m_sLogDir.c_str(), 0700));
    WriteFile(LogFile("Header"), "\n\n");
    WriteFile(LogFile("Content"), " \r\n\t\n");
    RunTrace({"<M>own</M>"}, "own");
    EXPECT_TRUE(Recovered().empty());
    EXPECT_EQ(std::vector<std::string>{Finished("own")}, Published());
    EXPECT_EQ(1u, Registry().size());
    EXPECT_TRUE(IsWellFormed(Finished("own")));
    EXPECT_NE(std::string::npos, ReadFile(Finished("own")).find("<M>own</M>"));
}

namespace {

/// Standard error of this process goes into a file while it lives.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::string& i_sFile) {
        std::fflush(stderr);
        m_iSaved = ::dup(STDERR_FILENO);
        const int iFile = ::open(i_sFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(iFile, STDERR_FILENO);
        ::close(iFile);
    }
    ~StandardErrorToFile() {
        std::fflush(stderr);
        ::dup2(m_iSaved, STDERR_FILENO);
        ::close(m_iSaved);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    int m_iSaved = -1;
};

} // namespace

// log4cxx reports such a file on standard error and the trace is activated all the same; the
// host learns of it on the diagnostic stream too, with the file and log4cxx's own words.
TEST_F(ConfigurationFaultTest, AConfigurationLog4cxxCannotApplyIsReportedAndTracingGoesOn) {
    const std::string sGood = TraceConfiguration(m_sLogDir);
    const struct {
        const char* sCase;
        std::string sContent; // none: the file is missing; "/": a directory
        const char* sSaid;
    } aCases[] = {
        {"missing", "", "No such file or directory"},
        {"cut short", sGood.substr(0, sGood.size() / 2), "Error parsing file"},
        {"a directory", "/", "Is a directory"},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.sCase);
        const std::string sConfig = m_oDir.file(std::string(oCase.sCase) + ".xml");
        if (oCase.sContent == "/") {
            ASSERT_EQ(0, ::mkdir(sConfig.c_str(), 0700));
        } else if (!oCase.sContent.empty()) {
            WriteFile(sConfig, oCase.sContent);
        }
        TestManager oManager;
        Configure(oManager);
        oManager.SetTraceConfigFile(sConfig);
        DiagnosticCapture oCapture;
        {
            const StandardErrorToFile oStandardError(m_oDir.file("stderr.txt"));
            oManager.ActivateTrace("<Start/>");
        }
        EXPECT_TRUE(oManager.IsTraceActivated());
        const std::vector<std::string> vecLines =
            LinesWith(oCapture, tracemanager::diagnostics::kConfigurationNotApplied);
        ASSERT_EQ(1u, vecLines.size());
        const std::string& sLine = vecLines[0];
        EXPECT_EQ(0u, sLine.find("[C_TraceManager::ActivateTrace] "));
        EXPECT_NE(std::string::npos, sLine.find(oCase.sSaid)) << sLine;
        EXPECT_EQ("[" + sConfig + "]", sLine.substr(sLine.size() - sConfig.size() - 2)) << sLine;
        // log4cxx's own report still reaches standard error.
        EXPECT_NE(std::string::npos, ReadFile(m_oDir.file("stderr.txt")).find(oCase.sSaid));
        oManager.DeactivateTrace("<End/>", "Run", oCase.sCase, "");
        // No log file took a record: no folder is made for records it would not hold.
        EXPECT_TRUE(Entries(m_sTraceDir, "Run_").empty());
    }
}

// A configuration log4cxx applies without a word gives no line.
TEST_F(ConfigurationFaultTest, AConfigurationLog4cxxAppliesGivesNoReport) {
    DiagnosticCapture oCapture;
    RunTrace({"<M>one</M>"}, "one");
    EXPECT_TRUE(LinesWith(oCapture, "configuration file").empty());
}

// A host that never set a locale runs in "C", where log4cxx would open "caf??" for "café": the
// trace is made of the records of the directory the configuration names, and the process's
// locale is the one it had.
TEST_F(ConfigurationFaultTest, ALogDirectoryNamedInUtf8IsUsedAsNamedInTheCLocale) {
    ASSERT_STREQ("C", std::setlocale(LC_ALL, nullptr));
    for (const std::string sDirectory : {"café", "日本語 logs", "Ünï/cödé"}) {
        SCOPED_TRACE(sDirectory);
        const std::string sLogDir = m_oDir.file(sDirectory);
        WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(sLogDir));
        Published().clear();
        const std::string sName = std::to_string(Registry().size());
        RunTrace({"<M>" + sDirectory + "</M>"}, sName);
        EXPECT_EQ(std::vector<std::string>{Finished(sName)}, Published());
        EXPECT_NE(std::string::npos, ReadFile(Finished(sName)).find("<M>" + sDirectory + "</M>"));
        EXPECT_NE(std::string::npos, ReadFile(Finished(sName)).find("<Start/>\n<End/>"));
        EXPECT_TRUE(ListDir(sLogDir).empty());
    }
    // Nothing was written beside the named directories.
    for (const std::string& sName : ListDir(m_oDir.path())) {
        EXPECT_EQ(std::string::npos, sName.find('?')) << sName;
    }
    EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));
    EXPECT_EQ(LC_GLOBAL_LOCALE, ::uselocale(static_cast<locale_t>(nullptr)));
}
