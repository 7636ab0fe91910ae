// Storage faults: a trace directory that cannot be made or written, a full disk, and registry
// files that are damaged or name files that are gone. No record is lost and the library keeps
// working for the next trace.
#include "TraceManagerDiagnostics.h"
#include "fault/FaultTrace.h"

#include <Poco/File.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace faulttest;

namespace {

class StorageFaultTest : public FaultTrace {};

/// A fresh directory on a RAM file system, another file system than the temporary directory's;
/// empty when there is none.
std::string DirectoryOnAnotherFileSystem(const std::string& i_sHere) {
    struct stat oHere {};
    struct stat oShm {};
    if (stat(i_sHere.c_str(), &oHere) != 0 || stat("/dev/shm", &oShm) != 0 ||
        oHere.st_dev == oShm.st_dev) {
        return "";
    }
    char aTemplate[] = "/dev/shm/tracemanager-fault-XXXXXX";
    return mkdtemp(aTemplate) != nullptr ? aTemplate : "";
}

} // namespace

TEST_F(StorageFaultTest, RecordsThatFindNoDirectoryStayUntilTheyCanBeFinishedApart) {
    WriteFile(m_oDir.file("blocked"), "a file where a directory should be");
    struct Case {
        const char* sWhat;
        std::string sTraceDir;
    };
    const Case aCases[] = {
        {"a file stands where a parent directory should be", m_oDir.file("blocked/traces")},
        {"the trace directory is a file", m_oDir.file("blocked")},
        // Not even root may create files here.
        {"the trace directory cannot be written", "/proc/self"},
    };
    // The first trace fails and leaves its records in place.
    m_oManager.SetTraceFilePath(aCases[0].sTraceDir);
    {
        DiagnosticCapture oCapture;
        RunTrace({"<M>stranded</M>"}, "blocked");
        const auto vecTexts = oCapture.texts(tracemanager::diagnostics::kManagerSource);
        ASSERT_FALSE(vecTexts.empty());
        EXPECT_NE(std::string::npos, vecTexts.back().find("records left in place"));
    }
    // While they can be neither finished nor kept, no trace starts over them: it would mix
    // two runs in one file.
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.sWhat);
        m_oManager.SetTraceFilePath(oCase.sTraceDir);
        DiagnosticCapture oCapture;
        m_oManager.ActivateTrace("<Start/>");
        EXPECT_FALSE(m_oManager.IsTraceActivated());
        m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>not traced</M>", "S1", false);
        m_oManager.DeactivateTrace("<End/>", "Run", "blocked", "");
        EXPECT_EQ("<M>stranded</M>\n", ReadFile(LogFile("Content")));
        EXPECT_EQ("<Start/>\n<End/>\n", ReadFile(LogFile("Header")));
        EXPECT_TRUE(Registry().empty());
        EXPECT_TRUE(Published().empty());
        const auto vecTexts = oCapture.texts(tracemanager::diagnostics::kManagerSource);
        ASSERT_FALSE(vecTexts.empty());
        EXPECT_EQ(0u, vecTexts.back().find("[C_TraceManager::ActivateTrace] records of an earlier "
                                           "run still in the log files, tracing not started["));
    }
    EXPECT_EQ("a file where a directory should be", ReadFile(m_oDir.file("blocked")));

    // With a trace directory again they become a trace of their own, and the new trace holds
    // only its records.
    m_oManager.SetTraceFilePath(m_sTraceDir);
    RunTrace({"<M>good</M>"}, "good");
    ASSERT_EQ(1u, Recovered().size());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n<M>stranded</M>\n\n</RTExecLog>",
              ReadFile(m_sTraceDir + "/" + Recovered()[0]));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n<M>good</M>\n\n</RTExecLog>",
              ReadFile(Finished("good")));
    EXPECT_EQ(2u, Registry().size());
    EXPECT_TRUE(LogFilesGone());
}

TEST_F(StorageFaultTest, AFullDiskKeepsTheRecordsOfTheTraceThatCouldNotBeFinished) {
    // Each log file fits under the file-size limit, the finished file that joins them does not:
    // the write fails part-way, as on a full disk.
    const std::string sHeader = "<Start>" + std::string(150 * 1024, 'h') + "</Start>";
    const std::string sContent = "<M>" + std::string(150 * 1024, 'c') + "</M>";
    const int iChild = RunInChild([&] {
        if (!LimitFileSize(256 * 1024)) {
            return 10;
        }
        TestManager oManager;
        Configure(oManager);
        oManager.ActivateTrace(sHeader);
        oManager.Trace("Content", TRACE_LEVEL_INFO, sContent, "S1", false);
        oManager.DeactivateTrace("<End/>", "Run", "full", "");
        std::list<C_TraceFile> lstRegistry;
        oManager.ListTraceFile(lstRegistry);
        return (lstRegistry.empty() ? 0 : 1) | (Published().empty() ? 0 : 2);
    });
    EXPECT_EQ(0, iChild) << "1: registered, 2: published, 10: no limit";

    EXPECT_FALSE(Exists(Finished("full")));
    EXPECT_EQ(sHeader + "\n<End/>\n", ReadFile(Kept("full") + "/EngineLog_Header.xml"));
    EXPECT_EQ(sContent + "\n", ReadFile(Kept("full") + "/EngineLog_Content.xml"));
    EXPECT_TRUE(LogFilesGone());
    ExpectNextTraceWorks();
}

TEST_F(StorageFaultTest, RecordsKeptAcrossFileSystemsAreCopiedWholeOrLeftInPlace) {
    const std::string sOtherDir = DirectoryOnAnotherFileSystem(m_oDir.path());
    if (sOtherDir.empty()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The log files lie on a RAM disk, the traces on the disk: keeping them means copying. The
    // disk fills up after the header was traced and copied but before the content could be.
    m_sLogDir = sOtherDir + "/logs";
    WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(m_sLogDir));
    const std::string sHeader = "<Start>" + std::string(100 * 1024, 'h') + "</Start>";
    const std::string sContent = "<M>" + std::string(300 * 1024, 'c') + "</M>";
    const int iChild = RunInChild([&] {
        TestManager oManager;
        Configure(oManager);
        oManager.ActivateTrace(sHeader);
        oManager.Trace("Content", TRACE_LEVEL_INFO, sContent, "S1", false);
        if (!LimitFileSize(200 * 1024)) {
            return 10;
        }
        oManager.DeactivateTrace("<End/>", "Run", "copied", "");
        return 0;
    });
    EXPECT_EQ(0, iChild);

    EXPECT_FALSE(Exists(Finished("copied")));
    EXPECT_EQ(sHeader + "\n<End/>\n", ReadFile(Kept("copied") + "/EngineLog_Header.xml"));
    // No truncated copy stands beside the kept records: the content stays whole where it was.
    EXPECT_FALSE(Exists(Kept("copied") + "/EngineLog_Content.xml"));
    EXPECT_EQ(sContent + "\n", ReadFile(LogFile("Content")));

    // The next activation finishes the content left in place as a trace of its own.
    RunTrace({"<M>next</M>"}, "next");
    ASSERT_EQ(1u, Recovered().size());
    EXPECT_NE(std::string::npos, ReadFile(m_sTraceDir + "/" + Recovered()[0]).find(sContent));
    EXPECT_EQ(std::string::npos, ReadFile(Finished("next")).find(sContent));
    Poco::File(sOtherDir).remove(true);
}

TEST_F(StorageFaultTest, ADamagedRegistryFileLosesNoTraceAndIsWrittenWhole) {
    const std::string sRegistry = m_oDir.file("fifo.xml");
    const std::string sKept = m_oDir.file("kept_Content.xml");
    WriteFile(sKept, "<kept/>");
    struct Case {
        const char* sWhat;
        std::string sContent;
        std::vector<std::string> vecLoaded;
    };
    const Case aCases[] = {
        {"truncated", "<fifo><file><name>" + sKept + "</name><sta", {}},
        {"not XML", "\x01\x02 not a registry at all", {}},
        {"empty", "", {}},
        {"an entry without its status", "<fifo><file><name>" + sKept + "</name></file></fifo>", {}},
        {"entries of files that are gone",
         "<fifo><file><name>" + m_oDir.file("gone_Content.xml") +
             "</name><status>LOCAL</status></file><file><name>" + sKept +
             "</name><status>SENT</status></file></fifo>",
         {sKept}},
    };
    int iCase = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.sWhat);
        const std::string sName = "reg" + std::to_string(++iCase);
        WriteFile(sRegistry, oCase.sContent);
        std::vector<std::string> vecExpected = oCase.vecLoaded;
        {
            TestManager oManager;
            Configure(oManager);
            oManager.SetFIFOFileName(sRegistry);
            std::list<C_TraceFile> lstLoaded;
            oManager.ListTraceFile(lstLoaded);
            std::vector<std::string> vecLoaded;
            for (const C_TraceFile& oFile : lstLoaded) {
                vecLoaded.push_back(oFile.m_sName);
            }
            EXPECT_EQ(oCase.vecLoaded, vecLoaded);

            RunTrace(oManager, {"<M>registered</M>"}, sName);
            ASSERT_TRUE(IsWellFormed(Finished(sName)));
            vecExpected.push_back(Finished(sName));
        }
        // The registry file the destructor wrote is whole and gives the entries back.
        EXPECT_TRUE(IsWellFormed(sRegistry));
        EXPECT_FALSE(HoldsTemporaryFile(m_oDir.path()));
        TestManager oReader;
        oReader.SetFIFOFileName(sRegistry);
        std::list<C_TraceFile> lstSaved;
        oReader.ListTraceFile(lstSaved);
        std::vector<std::string> vecSaved;
        for (const C_TraceFile& oFile : lstSaved) {
            vecSaved.push_back(oFile.m_sName);
        }
        EXPECT_EQ(vecExpected, vecSaved);
        oReader.SetFIFOFileName("");
    }
}

TEST_F(StorageFaultTest, ARegistryThatCannotBeWrittenLeavesTheTraceFilesAlone) {
    const std::string sRegistry = m_oDir.file("registry-dir");
    Poco::File(sRegistry).createDirectories();
    {
        TestManager oManager;
        Configure(oManager);
        oManager.SetFIFOFileName(sRegistry);
        RunTrace(oManager, {"<M>kept</M>"}, "noregistry");
        std::list<C_TraceFile> lstFiles;
        oManager.ListTraceFile(lstFiles);
        EXPECT_EQ(1u, lstFiles.size());
    }
    EXPECT_TRUE(Poco::File(sRegistry).isDirectory());
    EXPECT_FALSE(HoldsTemporaryFile(m_oDir.path()));
    EXPECT_TRUE(IsWellFormed(Finished("noregistry")));
}

TEST_F(StorageFaultTest, LeftRecordsThatCannotBeFinishedAreKeptAndTheNewTraceStartsClean) {
    // A host dies in the middle of a large trace.
    const std::string sHeader = "<Start>" + std::string(150 * 1024, 'h') + "</Start>";
    const std::string sContent = "<M>" + std::string(150 * 1024, 'c') + "</M>";
    ASSERT_EQ(128 + SIGKILL, RunInChild([&] {
                  TestManager oManager;
                  Configure(oManager);
                  oManager.ActivateTrace(sHeader);
                  oManager.Trace("Content", TRACE_LEVEL_INFO, sContent, "S1", false);
                  std::raise(SIGKILL);
                  return 0;
              }));

    // The next host may write files of 256 kB only: its recovered trace cannot be written, its
    // own small trace can.
    const int iChild = RunInChild([&] {
        if (!LimitFileSize(256 * 1024)) {
            return 10;
        }
        TestManager oManager;
        Configure(oManager);
        RunTrace(oManager, {"<M>new</M>"}, "new");
        std::list<C_TraceFile> lstRegistry;
        oManager.ListTraceFile(lstRegistry);
        return lstRegistry.size() == 1 && lstRegistry.back().m_sName == Finished("new") ? 0 : 1;
    });
    EXPECT_EQ(0, iChild) << "1: not only the new trace registered, 10: no limit";

    const auto vecKept = Entries(m_sTraceDir, "Recovered_", ".unresolved");
    ASSERT_EQ(1u, vecKept.size());
    EXPECT_TRUE(Recovered() == vecKept);
    const std::string sFolder = m_sTraceDir + "/" + vecKept[0];
    EXPECT_EQ(sHeader + "\n", ReadFile(sFolder + "/EngineLog_Header.xml"));
    EXPECT_EQ(sContent + "\n", ReadFile(sFolder + "/EngineLog_Content.xml"));
    EXPECT_TRUE(Entries(m_sTraceDir, ".", ".partial").empty());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n<M>new</M>\n\n</RTExecLog>",
              ReadFile(Finished("new")));
    EXPECT_TRUE(LogFilesGone());
}
