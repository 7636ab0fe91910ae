// Deactivation end to end: the finished trace file, the registry, the host's callbacks, the
// cleaning of the log files, and the keeping of records that could not be resolved.
#include "TestSupport.h"
#include "fault/FaultTrace.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Global because the callbacks are plain functions with no context argument. Calls are kept in the
// order they arrive, and SetUp empties the list for each test.
std::vector<std::string> g_vecCalls;

// Records both the path and the upload name, and always answers with status 1.
void OnUpload(const std::string& i_sPath, const std::string& i_sName, int& o_iStatus) {
    g_vecCalls.push_back("upload " + i_sPath + " " + i_sName);
    o_iStatus = 1;
}
void OnPublish(const std::string& i_sPath) {
    g_vecCalls.push_back("publish " + i_sPath);
}

// What RunTrace must yield. The texts of ActivateTrace and DeactivateTrace both go to the header
// log file, so <End/> stands before the messages and not after them. There is no line feed after
// the root's end tag.
const std::string kPlainTrace = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
                                "<RTExecLog>\n"
                                "<Start/>\n<End/>\n\n"
                                "<M>one &amp; two</M>\n\n"
                                "</RTExecLog>";

// Each test gets its own directory, configuration and manager. RunTrace drives one trace from
// activation to deactivation, and the tests then look at the files on disk, at Registry() and at
// g_vecCalls. Settings changed on m_oManager before RunTrace apply to that trace.
class FinalisationTest : public ::testing::Test {
protected:
    // The log directory must be known before the configuration is written, as its path is part of
    // that text. The trace directory is not created here.
    void SetUp() override {
        g_vecCalls.clear();
        m_sLogDir = m_oDir.file("logs");
        m_sTraceDir = m_oDir.file("traces");
        WriteConfig(TraceConfiguration(m_sLogDir));
        m_oManager.SetTraceMode(TRACE_STATUS_ON);
        m_oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
        m_oManager.SetTraceFilePath(m_sTraceDir);
        m_oManager.SetTraceFilenameFormat("%B_%V");
        m_oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
        m_oManager.SetFTPAddFileCallback(&OnUpload);
        m_oManager.SetPublishLastTraceFileCallback(&OnPublish);
    }

    // Replaces the configuration on disk, so a test that needs another one calls this before it
    // activates a trace.
    void WriteConfig(const std::string& i_sConfig) {
        WriteFile(m_oDir.file("log4cxx.xml"), i_sConfig);
    }

    // One whole trace with a known header and content.
    void RunTrace(const std::string& i_sMessage = "<M>one &amp; two</M>") {
        m_oManager.ActivateTrace("<Start/>");
        // The message is taken as markup: its &amp; reaches the finished file as it is and is not
        // escaped again.
        m_oManager.Trace("Content", TRACE_LEVEL_INFO, i_sMessage, "S1", false);
        m_oManager.PauseTrace("S1");
        m_oManager.DeactivateTrace("<End/>", "Make One", "X/12", "VF1234567890ABCDE");
    }

    // The "%B_%V" format filled with RunTrace's arguments: "Make One" becomes "Make-One" and
    // "X/12" becomes "X_12", so the slash cannot open a subdirectory. It reads m_sTraceDir, so a
    // test that changes the manager's path and still wants Target() must change this member as
    // well.
    std::string Target() const { return m_sTraceDir + "/Make-One_X_12.xml"; }
    // Copied into a vector so that entries can be reached by index; the oldest entry comes first.
    std::vector<C_TraceFile> Registry() const {
        std::list<C_TraceFile> lstFiles;
        m_oManager.ListTraceFile(lstFiles);
        return std::vector<C_TraceFile>(lstFiles.begin(), lstFiles.end());
    }
    bool LogFilesGone() const {
        return !Exists(m_sLogDir + "/EngineLog_Header.xml") &&
               !Exists(m_sLogDir + "/EngineLog_Content.xml") &&
               !Exists(m_sLogDir + "/EngineLog_Wrapper.xml");
    }

    // Members are destroyed in reverse order: the manager first, then the log4cxx reset, and the
    // directory with the log files last.
    TempDir m_oDir;
    Log4cxxReset m_oReset;
    std::string m_sLogDir;
    std::string m_sTraceDir;
    TestManager m_oManager;
};

} // namespace

TEST_F(FinalisationTest, ATraceBecomesOneFinishedRegisteredPublishedFile) {
    RunTrace();

    EXPECT_EQ(kPlainTrace, ReadFile(Target()));
    const auto vecRegistry = Registry();
    ASSERT_EQ(1u, vecRegistry.size());
    EXPECT_EQ(Target(), vecRegistry[0].m_sName);
    EXPECT_EQ("LOCAL", vecRegistry[0].m_sStatus);
    EXPECT_EQ(std::vector<std::string>{"publish " + Target()}, g_vecCalls);
    EXPECT_TRUE(LogFilesGone());
    EXPECT_TRUE(m_oManager.m_mapSessions.empty());
    EXPECT_FALSE(m_oManager.IsTraceActivated());
    // The path of the wrapper is still remembered after the file itself has been deleted.
    EXPECT_EQ(m_sLogDir + "/EngineLog_Wrapper.xml", m_oManager.m_sWrapperFileName);
}

TEST_F(FinalisationTest, AStyleSheetPutsItsInstructionIntoTheFinishedFile) {
    // The name given here does not show up in the output: the instruction refers to
    // EngineViewer.xsl, and it stands between the doctype and the root element.
    m_oManager.SetStyleSheet("anything.xsl");
    RunTrace();
    const std::string sExpected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"EngineViewer.xsl\"?>\n"
        "<RTExecLog>\n<Start/>\n<End/>\n\n<M>one &amp; two</M>\n\n</RTExecLog>";
    EXPECT_EQ(sExpected, ReadFile(Target()));
}

// Whatever the handling, the log files are cleaned at the end; the value decides only about the
// finished file and the callbacks.
TEST_F(FinalisationTest, FileHandlingDecidesWhatIsProducedAndWhoIsTold) {
    struct Case {
        int iHandling;
        bool bUploadCallback;
        bool bProduced;
        std::vector<std::string> vecCallKinds;
    };
    // Value 2 uploads and then publishes, and with no upload callback it only publishes. Values 1
    // and 3 publish without uploading, even though the callback is set. Values 0 and 7 produce no
    // file and call nobody.
    const Case aCases[] = {
        {0, true, false, {}},
        {1, true, true, {"publish"}},
        {2, true, true, {"upload", "publish"}},
        {2, false, true, {"publish"}},
        {3, true, true, {"publish"}},
        {7, true, false, {}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE("handling " + std::to_string(oCase.iHandling));
        // A new directory for each round keeps the name free; in a shared one the second file
        // would get a number.
        TempDir oTraces;
        g_vecCalls.clear();
        m_oManager.SetTraceFilePath(oTraces.path());
        m_oManager.SetTraceFileHandling(static_cast<E_TRACE_FILE_HANDLING>(oCase.iHandling));
        m_oManager.SetFTPAddFileCallback(oCase.bUploadCallback ? &OnUpload : nullptr);
        RunTrace();

        const std::string sTarget = oTraces.path() + "/Make-One_X_12.xml";
        EXPECT_EQ(oCase.bProduced, Exists(sTarget));
        std::vector<std::string> vecKinds;
        for (const std::string& sCall : g_vecCalls) {
            // The kind is the text up to the first blank, so "upload /dir/x.xml name" gives
            // "upload".
            vecKinds.push_back(sCall.substr(0, sCall.find(' ')));
        }
        EXPECT_EQ(oCase.vecCallKinds, vecKinds);
        if (!g_vecCalls.empty() && vecKinds[0] == "upload") {
            // Being found at position 0 means the call starts with this text. The end of the
            // upload name is not fixed, so it is left out of the comparison.
            EXPECT_EQ(0u, g_vecCalls[0].find("upload " + sTarget + " VF1234567890ABCDE_20"));
        }
        EXPECT_TRUE(LogFilesGone());
    }
    // The registry grows over the rounds: handling 1, 2, 2 and 3 each add an entry, 0 and 7 add
    // none.
    EXPECT_EQ(4u, Registry().size());
}

TEST_F(FinalisationTest, ASecondDeactivationDoesNothingAndTheNextTraceIsItsOwnFile) {
    RunTrace();
    g_vecCalls.clear();
    DiagnosticCapture oCapture;
    // No trace is active any more, so this call must neither log a line nor reach the host.
    m_oManager.DeactivateTrace("<End/>", "Make One", "X/12", "");
    EXPECT_TRUE(oCapture.lines().empty());
    EXPECT_TRUE(g_vecCalls.empty());

    // A format without placeholders, so the empty strings passed to DeactivateTrace below do not
    // matter for the name.
    m_oManager.SetTraceFilenameFormat("second");
    m_oManager.ActivateTrace("<Start/>");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>three</M>", "", false);
    m_oManager.DeactivateTrace("<End/>", "", "", "");
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n<M>three</M>\n\n</RTExecLog>",
              ReadFile(m_sTraceDir + "/second.xml"));
    EXPECT_EQ(kPlainTrace, ReadFile(Target()));
    EXPECT_EQ(2u, Registry().size());
}

TEST_F(FinalisationTest, DeactivationWritesItsDiagnosticLinesPerTraceManagerLogger) {
    m_oManager.ActivateTrace("<Start/>");
    // Started after the activation, so that only lines of the deactivation are caught.
    DiagnosticCapture oCapture;
    m_oManager.DeactivateTrace("<End/>", "B", "V", "");
    const auto vecTexts = oCapture.texts("src/C_TraceManager");
    // Looks for a whole line, whatever its place; further lines do not disturb the test.
    auto has = [&](const std::string& i_sLine) {
        return std::find(vecTexts.begin(), vecTexts.end(), i_sLine) != vecTexts.end();
    };
    EXPECT_TRUE(has("[C_TraceManager::DeactivateTrace] try to call ProcessTraceFile for "
                    "logger[Content.Alert]"));
    EXPECT_TRUE(has("[C_TraceManager::ProcessTraceFile] for i_sFileName[" + m_sLogDir +
                    "/EngineLog_Header.xml]"));
    EXPECT_TRUE(has("[C_TraceManager::CleanLogFiles] for appenders[WrapperFile]"));
    EXPECT_TRUE(has("[C_TraceManager::DeleteOldFile] for i_sFileName[" + m_sLogDir +
                    "/EngineLog_Content.xml]"));
}

TEST_F(FinalisationTest, AMissingTraceDirectoryIsCreatedWithItsParents) {
    // Target() reads this member, so it has to follow the path given to the manager.
    m_sTraceDir = m_oDir.file("deep/er/traces");
    m_oManager.SetTraceFilePath(m_sTraceDir);
    RunTrace();
    EXPECT_EQ(kPlainTrace, ReadFile(Target()));
}

TEST_F(FinalisationTest, RecordsThatCannotBeResolvedAreKeptAndNothingIsRegistered) {
    const std::string sFolder = m_sTraceDir + "/Make-One_X_12.unresolved";
    // A record that is not well-formed is carried into the finished file; what keeps the
    // records is a finished file that cannot be written, here a file-size limit set once the
    // log files are written.
    const auto fnFailingTrace = [this](const std::string& i_sMessage) {
        // The size limit holds for a whole process, so the failing trace runs in a child. The
        // parent's manager, registry and call list stay as they were; the outcome comes back only
        // as the exit code and as files on disk.
        return faulttest::RunInChild([&] {
            DiagnosticCapture oCapture;
            m_oManager.ActivateTrace("<Start/>");
            m_oManager.Trace("Content", TRACE_LEVEL_INFO, i_sMessage, "S1", false);
            // Set after the record has been logged: the 100 KiB are already on disk, and the
            // finished file, which must hold them too, cannot grow past 64 KiB. Code 10 tells a
            // limit that could not be set from the results below.
            if (!faulttest::LimitFileSize(64 * 1024)) {
                return 10;
            }
            m_oManager.DeactivateTrace("<End/>", "Make One", "X/12", "VF1234567890ABCDE");
            const auto vecTexts = oCapture.texts("src/C_TraceManager");
            const std::string sLine = "[C_TraceManager::PostProcessTraceFiles] trace file not "
                                      "produced, records kept in[";
            const bool bSaid =
                std::any_of(vecTexts.begin(), vecTexts.end(), [&](const std::string& i_sText) {
                    // Compares only the beginning, as the folder's path follows the bracket.
                    return i_sText.compare(0, sLine.size(), sLine) == 0;
                });
            // Each failed check has its own bit, so one code can report several: 5 would mean that
            // a file was registered and the line was missing.
            return (Registry().empty() ? 0 : 1) | (g_vecCalls.empty() ? 0 : 2) | (bSaid ? 0 : 4);
        });
    };
    const std::string sFirst = "<M>" + std::string(100 * 1024, 'a') + "</M>";
    EXPECT_EQ(0, fnFailingTrace(sFirst)) << "1: registered, 2: called back, 4: no line";

    EXPECT_FALSE(Exists(Target()));
    EXPECT_EQ((std::vector<std::string>{"EngineLog_Content.xml", "EngineLog_Header.xml",
                                        "EngineLog_Wrapper.xml"}),
              ListDir(sFolder));
    // The line feed is the one the log file puts after each record; the record itself is kept
    // whole.
    EXPECT_EQ(sFirst + "\n", ReadFile(sFolder + "/EngineLog_Content.xml"));
    EXPECT_EQ("<Start/>\n<End/>\n", ReadFile(sFolder + "/EngineLog_Header.xml"));
    EXPECT_TRUE(LogFilesGone());
    // Nothing at all is left behind, so the next trace starts from an empty log directory.
    EXPECT_TRUE(ListDir(m_sLogDir).empty());

    // A second failure of the same name keeps its records apart from the first.
    const std::string sSecond = "<M>" + std::string(100 * 1024, 'b') + "</M>";
    // The folder of the first failure is still there, so this one takes the suffix "-2". The
    // letters a and b tell the two sets of records apart.
    EXPECT_EQ(0, fnFailingTrace(sSecond));
    EXPECT_EQ(sSecond + "\n", ReadFile(sFolder + "-2/EngineLog_Content.xml"));
    EXPECT_EQ(sFirst + "\n", ReadFile(sFolder + "/EngineLog_Content.xml"));
}

TEST_F(FinalisationTest, ARecordThatIsNotWellFormedIsCarriedIntoTheFinishedFile) {
    // A bare ampersand would break the merged document. The record is therefore wrapped in
    // <Unparsed> with its ampersand escaped, and the trace is registered and published as usual.
    RunTrace("bare & ampersand");
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n"
              "<Unparsed>bare &amp; ampersand</Unparsed>\n\n</RTExecLog>",
              ReadFile(Target()));
    ASSERT_EQ(1u, Registry().size());
    EXPECT_EQ(Target(), Registry().front().m_sName);
    EXPECT_EQ(1u, g_vecCalls.size());
    EXPECT_TRUE(LogFilesGone());
}

TEST_F(FinalisationTest, ATraceDirectoryThatCannotBeMadeLeavesTheRecordsForARecoveredTrace) {
    // A plain file takes the place of the parent directory, so "blocked/traces" cannot be created.
    WriteFile(m_oDir.file("blocked"), "a file where the directory should be");
    m_oManager.SetTraceFilePath(m_oDir.file("blocked/traces"));
    DiagnosticCapture oCapture;
    RunTrace("<M>first</M>");
    // Without a trace directory there is no place for an ".unresolved" folder either, so the
    // records stay in the log directory.
    EXPECT_EQ("<M>first</M>\n", ReadFile(m_sLogDir + "/EngineLog_Content.xml"));
    EXPECT_TRUE(Registry().empty());
    EXPECT_TRUE(g_vecCalls.empty());
    const auto vecTexts = oCapture.texts("src/C_TraceManager");
    ASSERT_FALSE(vecTexts.empty());
    EXPECT_NE(std::string::npos, vecTexts.back().find("records left in place"));

    m_oManager.SetTraceFilePath(m_sTraceDir);
    // With a usable path, this run also deals with the records left by the first one. They become
    // a trace of their own, which is registered before the new one.
    RunTrace("<M>second</M>");
    // The head of kPlainTrace up to its message is reused, followed by this run's own message.
    EXPECT_EQ(kPlainTrace.substr(0, kPlainTrace.find("<M>")) + "<M>second</M>\n\n</RTExecLog>",
              ReadFile(Target()));
    const auto vecRegistry = Registry();
    ASSERT_EQ(2u, vecRegistry.size());
    EXPECT_EQ(0u, vecRegistry[0].m_sName.find(m_sTraceDir + "/Recovered_"));
    EXPECT_NE(std::string::npos, ReadFile(vecRegistry[0].m_sName).find("<M>first</M>"));
    // Old and new records must not be mixed in one file.
    EXPECT_EQ(std::string::npos, ReadFile(vecRegistry[0].m_sName).find("<M>second</M>"));
}

TEST_F(FinalisationTest, ATakenNameGivesTheNextNumberAndNothingStandingThereIsTouched) {
    const std::string sVictim = m_oDir.file("victim.txt");
    WriteFile(sVictim, "not a trace");
    // fnPlant puts something at Target() before the trace runs. The first case uses a real trace,
    // the others make a link or a directory directly.
    struct Case {
        const char* sWhat;
        std::function<void()> fnPlant;
    };
    const Case aCases[] = {
        {"an earlier trace", [&] { RunTrace("<M>earlier</M>"); }},
        {"a link to another file",
         [&] { ASSERT_EQ(0, symlink(sVictim.c_str(), Target().c_str())); }},
        {"a dangling link",
         [&] { ASSERT_EQ(0, symlink(m_oDir.file("nowhere").c_str(), Target().c_str())); }},
        {"a directory", [&] { ASSERT_EQ(0, mkdir(Target().c_str(), 0755)); }},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.sWhat);
        if (Exists(m_sTraceDir)) {
            // Removes the directory with its content, so the next obstacle finds the name free and
            // "-2" is again the next number.
            Poco::File(m_sTraceDir).remove(true);
        }
        Poco::File(m_sTraceDir).createDirectories();
        // A failed ASSERT inside fnPlant leaves only that function; the lstat below then finds
        // nothing and ends the test.
        oCase.fnPlant();
        struct stat oBefore {};
        // lstat looks at the link itself. stat would follow it and fail on the dangling one.
        ASSERT_EQ(0, lstat(Target().c_str(), &oBefore));
        // Planting the earlier trace has already published a file, and that call must not count.
        g_vecCalls.clear();
        RunTrace();

        const std::string sSecond = m_sTraceDir + "/Make-One_X_12-2.xml";
        EXPECT_EQ(kPlainTrace, ReadFile(sSecond));
        struct stat oAfter {};
        ASSERT_EQ(0, lstat(Target().c_str(), &oAfter));
        // The same inode, mode and time show that the object was neither replaced nor rewritten.
        EXPECT_EQ(oBefore.st_ino, oAfter.st_ino);
        EXPECT_EQ(oBefore.st_mode, oAfter.st_mode);
        EXPECT_EQ(oBefore.st_mtime, oAfter.st_mtime);
        // Writing through the link would leave the link itself unchanged and show up only here.
        EXPECT_EQ("not a trace", ReadFile(sVictim));
        // Entries pile up over the rounds, so the last one is the one to check.
        ASSERT_FALSE(Registry().empty());
        EXPECT_EQ(sSecond, Registry().back().m_sName);
        EXPECT_EQ(std::vector<std::string>{"publish " + sSecond}, g_vecCalls);
    }
}

// The second trace first fails its merge (a record that is not well-formed) and is then
// finished with that record carried: neither attempt touches the earlier trace of its name.
TEST_F(FinalisationTest, AFailedMergeOfATakenNameLeavesTheEarlierTraceWhole) {
    RunTrace("<M>earlier</M>");
    const std::string sEarlier = ReadFile(Target());
    // Without its semicolon "&amp" is not a reference, so the record is not well-formed.
    RunTrace("<M>broken &amp message</M>");

    EXPECT_EQ(sEarlier, ReadFile(Target()));
    EXPECT_NE(std::string::npos, sEarlier.find("<M>earlier</M>"));
    // The whole listing is compared, so a temporary file left over from either attempt would be
    // noticed. "-2" sorts before ".xml".
    EXPECT_EQ((std::vector<std::string>{"Make-One_X_12-2.xml", "Make-One_X_12.xml"}),
              ListDir(m_sTraceDir));
    ASSERT_EQ(2u, Registry().size());
    EXPECT_EQ(Target(), Registry()[0].m_sName);
    EXPECT_NE(std::string::npos, ReadFile(m_sTraceDir + "/Make-One_X_12-2.xml").find("<Unparsed>"));
}

TEST_F(FinalisationTest, UploadRegistryAndPublicationGetTheNameActuallyWritten) {
    m_oManager.SetTraceFileHandling(TRACE_FILE_UPLOAD);
    RunTrace();
    // The first run only occupies the plain name; the calls of interest are those of the second.
    g_vecCalls.clear();
    RunTrace();
    const std::string sSecond = m_sTraceDir + "/Make-One_X_12-2.xml";
    ASSERT_EQ(2u, g_vecCalls.size());
    EXPECT_EQ(0u, g_vecCalls[0].find("upload " + sSecond + " VF1234567890ABCDE_20"));
    EXPECT_EQ("publish " + sSecond, g_vecCalls[1]);
    EXPECT_EQ(sSecond, Registry().back().m_sName);
}

TEST_F(FinalisationTest, ADoubleQuoteIsACharacterOfTheTraceDirectoryName) {
    // The quote must be neither stripped nor taken as a delimiter; if it were dropped, the trace
    // would land in "traces", which is checked below.
    m_sTraceDir = m_oDir.file("tr\"aces");
    m_oManager.SetTraceFilePath(m_sTraceDir);
    RunTrace();
    EXPECT_EQ(kPlainTrace, ReadFile(Target()));
    EXPECT_FALSE(Exists(m_oDir.file("traces")));
    EXPECT_EQ(Target(), Registry().back().m_sName);
    EXPECT_EQ(std::vector<std::string>{"publish " + Target()}, g_vecCalls);
}

TEST_F(FinalisationTest, WithoutAWrapperLoggerTheRecordsAreKept) {
    std::string sConfig = TraceConfiguration(m_sLogDir);
    const std::string sWrapperRef = "<appender-ref ref=\"WrapperFile\"/>";
    // Takes the wrapper appender away from its logger, so the deactivation finds no wrapper file.
    // Without that document there is nothing to merge the records into.
    sConfig.erase(sConfig.find(sWrapperRef), sWrapperRef.size());
    WriteConfig(sConfig);
    RunTrace();
    EXPECT_TRUE(m_oManager.m_sWrapperFileName.empty());
    EXPECT_FALSE(Exists(Target()));
    EXPECT_TRUE(Registry().empty());
    EXPECT_EQ("<M>one &amp; two</M>\n",
              ReadFile(m_sTraceDir + "/Make-One_X_12.unresolved/EngineLog_Content.xml"));
}

// The registry may be read from another working directory: the entry is absolute too.
TEST_F(FinalisationTest, ARelativeTraceDirectoryIsRegisteredAndPublishedAbsolute) {
    char aCwd[4096];
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end of the test.
    ASSERT_NE(nullptr, getcwd(aCwd, sizeof aCwd));
    ASSERT_EQ(0, chdir(m_oDir.path().c_str()));
    m_oManager.SetTraceFilePath("rel");
    RunTrace();
    const auto vecRegistry = Registry();
    ASSERT_EQ(1u, vecRegistry.size());
    EXPECT_EQ(m_oDir.path() + "/rel/Make-One_X_12.xml", vecRegistry[0].m_sName);
    EXPECT_EQ(std::vector<std::string>{"publish " + m_oDir.path() + "/rel/Make-One_X_12.xml"},
              g_vecCalls);
    ASSERT_EQ(0, chdir(aCwd));
}

TEST_F(FinalisationTest, TheFinishedFileIsNamedAfterVehicleAndDate) {
    m_oManager.SetTraceFilenameFormat("%B_%V_%D");
    // Sets how %D is filled in; a bare year gives it a known length.
    m_oManager.SetTraceDateFormat("%Y");
    RunTrace();
    const auto vecRegistry = Registry();
    ASSERT_EQ(1u, vecRegistry.size());
    const std::string sName = Poco::Path(vecRegistry[0].m_sName).getFileName();
    EXPECT_EQ(0u, sName.find("Make-One_X_12_20"));
    // Only the length counts: any four-digit year fits, and the prefix check above covers its
    // first two digits.
    EXPECT_EQ(std::string("Make-One_X_12_2026.xml").size(), sName.size());
}

TEST_F(FinalisationTest, CreateWrapperFileWritesTheDocumentUnderTheNameAsGiven) {
    // The member is set directly, so that CreateWrapperFile is tested without a trace. The quotes
    // belong to the file name and must survive in the member and on disk.
    m_oManager.m_sWrapperFileName = m_oDir.file("\"EngineLog_Wrapper.xml\"");
    m_oManager.m_sWrapperContent = "<doc/>";
    EXPECT_TRUE(m_oManager.CreateWrapperFile());
    EXPECT_EQ(m_oDir.file("\"EngineLog_Wrapper.xml\""), m_oManager.m_sWrapperFileName);
    EXPECT_EQ("<doc/>", ReadFile(m_oDir.file("\"EngineLog_Wrapper.xml\"")));
    EXPECT_FALSE(Exists(m_oDir.file("EngineLog_Wrapper.xml")));

    // Missing parent directories are not created here, unlike those of the trace directory; the
    // call reports failure.
    m_oManager.m_sWrapperFileName = m_oDir.file("no/such/dir/EngineLog_Wrapper.xml");
    EXPECT_FALSE(m_oManager.CreateWrapperFile());
}

TEST_F(FinalisationTest, OnlyAFileNamedExactlyEngineLogWrapperIsTheWrapper) {
    // The comparison covers the complete file name and is case-sensitive; the directory does not
    // matter. None of these paths has to exist.
    const std::pair<std::string, bool> aCases[] = {
        {"/any/dir/EngineLog_Wrapper.xml", true},
        {"/any/dir/enginelog_wrapper.xml", false},
        {"/any/dir/EngineLog_Wrapper.xml.bak", false},
        {"/any/dir/EngineLog_Content.xml", false},
    };
    for (const auto& oCase : aCases) {
        // Set anew each time, so that a name taken over in an earlier round cannot pass for the
        // result of this one.
        m_oManager.m_sWrapperFileName = "unchanged";
        // The result is true for other files as well, so only the member tells whether the name
        // was recognised.
        EXPECT_TRUE(m_oManager.ProcessTraceFile(oCase.first));
        EXPECT_EQ(oCase.second ? oCase.first : "unchanged", m_oManager.m_sWrapperFileName);
    }
}
