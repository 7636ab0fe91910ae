// Faults of the host's setup: configurations a new user or a careless administrator writes, and
// what the next run finds in the log directory because of them.
#include "LogConfiguration.h"
#include "TraceManagerDiagnostics.h"
#include "fault/FaultTrace.h"

#include <algorithm>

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
    const auto fnTrace = [this](C_TraceManager& io_oManager, const std::string& i_sName) {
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
