// The outcome of `tracectl record` from what a run leaves behind, with no diagnostic line at
// all: kept folders, the log directory, the registry file on disk, the finished file. The
// reasons the lines give only add words; they change no fate and no exit code.
#include "TestSupport.h"

#include "common/Commands.h"
#include "record/RecordOutcome.h"

#include "registry/RegistryText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <list>
#include <string>
#include <vector>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using tracectl::E_TraceFate;
using tracectl::RecordOutcome;

// Two carried records directly under the root; an Unparsed element inside a record is content
// the host sent, not a carried record.
const char kFinishedTrace[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<RTExecLog>\n<S/>\n"
                              "<Record logger=\"Content\">kept</Record>\n"
                              "<Unparsed>&lt;Record logger=\"Content\"&gt;&lt;broken</Unparsed>\n"
                              "<Record logger=\"Content\"><Unparsed>sent</Unparsed></Record>\n"
                              "<Unparsed encoding=\"base64\">AAEC</Unparsed>\n"
                              "<E/>\n</RTExecLog>\n";

class RecordOutcomeTest : public ::testing::Test {
protected:
    RecordOutcomeTest() {
        m_oOptions.m_sTraceDir = m_oDir.path();
        m_oOptions.m_sRegistry = m_oDir.file("registry.xml");
        m_oResult.m_bCipherOpened = true;
        m_oResult.m_bActivated = true;
    }

    void MakeFolder(const std::string& i_sName) const {
        ASSERT_EQ(0, ::mkdir(m_oDir.file(i_sName).c_str(), 0700)) << i_sName;
    }

    // A finished, published and registered trace file, as the run would see it.
    std::string Finish(const std::string& i_sName) {
        const std::string sFile = m_oDir.file(i_sName);
        WriteFile(sFile, kFinishedTrace);
        m_oHandOver.m_sPublished = sFile;
        m_oResult.m_sRegistered = sFile;
        m_oResult.m_vecOwnEntries = {sFile};
        return sFile;
    }

    // The registry file as the library writes it.
    void WriteRegistry(const std::list<C_TraceFile>& i_lstEntries) const {
        WriteFile(m_oOptions.m_sRegistry, tracemanager::registry::RegistryText(i_lstEntries));
    }

    RecordOutcome Observe(const tracectl::DiagnosticReasons& i_oReasons = {}) const {
        return tracectl::ObserveOutcome(m_oOptions, m_oResult, m_oHandOver, m_sLogFilesLeftIn, 0,
                                        i_oReasons);
    }

    // The exit code, and standard output and standard error in o_sOut and o_sErr.
    int Report(const RecordOutcome& i_oOutcome, std::string& o_sOut, std::string& o_sErr) const {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int iExitCode = tracectl::ReportOutcome(i_oOutcome, m_oOptions, {}, false);
        o_sOut = ::testing::internal::GetCapturedStdout();
        o_sErr = ::testing::internal::GetCapturedStderr();
        return iExitCode;
    }

    TempDir m_oDir;
    tracectl::RecordOptions m_oOptions;
    tracectl::TraceResult m_oResult;
    tracectl::HandOver m_oHandOver;
    std::string m_sLogFilesLeftIn;
};

// The folder made after activation holds this trace's records; one made before it holds the
// recovered trace's and is not this trace's fate.
TEST_F(RecordOutcomeTest, ANewKeptFolderIsWhereTheRecordsAre) {
    MakeFolder("Recovered_2024.unresolved");
    m_oResult.m_setKeptAtStart = {m_oDir.file("Recovered_2024.unresolved")};
    MakeFolder("trace.unresolved");
    MakeFolder("not-kept");

    const RecordOutcome oOutcome = Observe();
    EXPECT_EQ(E_TraceFate::Kept, oOutcome.m_eFate);
    EXPECT_EQ(m_oDir.file("trace.unresolved"), oOutcome.m_sKeptFolder);
    std::string sOut;
    std::string sErr;
    EXPECT_EQ(tracectl::kExitFailed, Report(oOutcome, sOut, sErr));
    EXPECT_EQ("", sOut);
    EXPECT_EQ("tracectl: no finished trace file was produced: the trace could not be assembled "
              "into one XML file; its records are kept in " +
                  m_oDir.file("trace.unresolved") + "\n",
              sErr);
}

TEST_F(RecordOutcomeTest, WithoutAKeptFolderTheLogDirectoryTells) {
    m_sLogFilesLeftIn = m_oDir.file(".logs");
    RecordOutcome oOutcome = Observe();
    EXPECT_EQ(E_TraceFate::LeftInPlace, oOutcome.m_eFate);
    std::string sOut;
    std::string sErr;
    EXPECT_EQ(tracectl::kExitFailed, Report(oOutcome, sOut, sErr));
    EXPECT_EQ("tracectl: no finished trace file was produced: the trace could not be assembled "
              "into one XML file; its records were left in the log directory\n"
              "tracectl: warning: log files were left in " +
                  m_sLogFilesLeftIn + "\n",
              sErr);

    m_sLogFilesLeftIn.clear();
    oOutcome = Observe();
    EXPECT_EQ(E_TraceFate::Unexplained, oOutcome.m_eFate);
    EXPECT_EQ(tracectl::kExitFailed, Report(oOutcome, sOut, sErr));
    EXPECT_NE(std::string::npos, sErr.find("the trace manager gave no reason")) << sErr;

    m_oOptions.m_iHandling = 0;
    EXPECT_EQ(E_TraceFate::NoFileWanted, Observe().m_eFate);
    EXPECT_EQ(tracectl::kExitOk, Report(Observe(), sOut, sErr));
}

// The registry file on disk, read as the manager reads it (a name of any bytes included), says
// whether the run's registration was saved.
TEST_F(RecordOutcomeTest, TheRegistryFileTellsWhetherItWasSaved) {
    const std::string sOld = m_oDir.file("old\001\xe9.xml");
    WriteFile(sOld, kFinishedTrace);
    const std::string sFinished = Finish("trace.xml");

    WriteRegistry({C_TraceFile(sOld, "LOCAL"), C_TraceFile(sFinished, "LOCAL")});
    RecordOutcome oOutcome = Observe();
    EXPECT_EQ(E_TraceFate::Finished, oOutcome.m_eFate);
    EXPECT_TRUE(oOutcome.m_bRegistrySaved);
    EXPECT_EQ(2U, oOutcome.m_uiCarried);
    std::string sOut;
    std::string sErr;
    EXPECT_EQ(tracectl::kExitOk, Report(oOutcome, sOut, sErr));
    EXPECT_EQ(sFinished + "\n", sOut);
    EXPECT_EQ("tracectl: warning: 2 record(s) are not well-formed XML and are carried as text "
              "in <Unparsed> elements of the trace file\n",
              sErr);

    // The file as it was before the run: the registration never reached it.
    WriteRegistry({C_TraceFile(sOld, "LOCAL")});
    oOutcome = Observe();
    EXPECT_FALSE(oOutcome.m_bRegistrySaved);
    EXPECT_EQ(tracectl::kExitFailed, Report(oOutcome, sOut, sErr));
    EXPECT_EQ(sFinished + "\n", sOut);
    EXPECT_NE(std::string::npos, sErr.find("tracectl: the registry file " + m_oOptions.m_sRegistry +
                                           " could not be saved\n"))
        << sErr;

    // A registry that is not even a file.
    m_oOptions.m_sRegistry = m_oDir.file("blocked");
    MakeFolder("blocked");
    EXPECT_FALSE(Observe().m_bRegistrySaved);

    // A registry that keeps nothing registers nothing: there is nothing to be saved.
    m_oResult.m_sRegistered.clear();
    m_oResult.m_vecOwnEntries.clear();
    oOutcome = Observe();
    EXPECT_TRUE(oOutcome.m_bRegistrySaved);
    EXPECT_EQ(E_TraceFate::Finished, oOutcome.m_eFate);
}

// A finished file that the registry took but that was not published is still the trace's file.
TEST_F(RecordOutcomeTest, ARegisteredFileThatWasNotPublishedIsFinished) {
    const std::string sFinished = Finish("trace.xml");
    WriteRegistry({C_TraceFile(sFinished, "LOCAL")});
    m_oHandOver.m_sPublished.clear();
    const RecordOutcome oOutcome = Observe();
    EXPECT_EQ(E_TraceFate::Finished, oOutcome.m_eFate);
    EXPECT_FALSE(oOutcome.m_bPublished);
    EXPECT_EQ(sFinished, oOutcome.m_sFinished);
    std::string sOut;
    std::string sErr;
    EXPECT_EQ(tracectl::kExitOk, Report(oOutcome, sOut, sErr));
    EXPECT_EQ(sFinished + "\n", sOut);
    EXPECT_NE(std::string::npos, sErr.find("registered but not published")) << sErr;
}

// Whatever the lines say, or fail to say, the same run has the same fate and exit code; the
// reasons only add words to the message.
TEST_F(RecordOutcomeTest, TheLinesGiveReasonsOnly) {
    MakeFolder("trace.unresolved");
    const tracectl::DiagnosticReasons oReworded{"records kept somewhere else entirely",
                                                "parser error : StartTag: invalid element name"};
    const RecordOutcome oSilent = Observe();
    const RecordOutcome oTold = Observe(oReworded);
    EXPECT_EQ(oSilent.m_eFate, oTold.m_eFate);
    EXPECT_EQ(oSilent.m_sKeptFolder, oTold.m_sKeptFolder);
    std::string sOut;
    std::string sErr;
    const int iSilentExit = Report(oSilent, sOut, sErr);
    EXPECT_EQ(iSilentExit, Report(oTold, sOut, sErr));
    EXPECT_NE(std::string::npos,
              sErr.find("one XML file (parser error : StartTag: invalid element name); its "
                        "records are kept in " +
                        m_oDir.file("trace.unresolved")))
        << sErr;

    m_oResult.m_bActivated = false;
    EXPECT_EQ(E_TraceFate::NotStarted, Observe().m_eFate);
    EXPECT_EQ(tracectl::kExitFailed, Report(Observe(), sOut, sErr));
    EXPECT_EQ("tracectl: the trace did not start; nothing was traced\n", sErr);
    EXPECT_EQ(tracectl::kExitFailed, Report(Observe(oReworded), sOut, sErr));
    EXPECT_EQ("tracectl: the trace did not start (records kept somewhere else entirely); nothing "
              "was traced\n",
              sErr);
}

} // namespace
