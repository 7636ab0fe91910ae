// Faults of the host process: a host killed in the middle of a trace, and a long-running host
// that makes trace after trace.
#include "TraceManagerDiagnostics.h"
#include "fault/FaultTrace.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace faulttest;

namespace {

// Ten minutes in the past: far older than any file a live finalisation is writing.
void MakeOld(const std::string& i_sPath) {
    const struct timespec aTimes[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, i_sPath.c_str(), aTimes, AT_SYMLINK_NOFOLLOW)) << i_sPath;
}

} // namespace

namespace {

class HostFaultTest : public FaultTrace {};

} // namespace

TEST_F(HostFaultTest, TheRecordsOfAKilledHostBecomeATraceOfTheirOwn) {
    const std::string sRegistry = m_oDir.file("fifo.xml");
    // A first host leaves a registered trace and its registry file.
    {
        TestManager oManager;
        Configure(oManager);
        oManager.SetFIFOFileName(sRegistry);
        RunTrace(oManager, {"<M>before</M>"}, "before");
    }
    const std::string sRegistryBefore = ReadFile(sRegistry);

    // The second host is killed while its trace runs: its log files hold what it traced.
    const int iChild = RunInChild([&] {
        TestManager oManager;
        Configure(oManager);
        oManager.SetFIFOFileName(sRegistry);
        oManager.ActivateTrace("<Start/>");
        oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>killed one</M>", "S1", false);
        oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>killed two</M>", "S1", false);
        std::raise(SIGKILL);
        return 0;
    });
    ASSERT_EQ(128 + SIGKILL, iChild);
    EXPECT_EQ("<M>killed one</M>\n<M>killed two</M>\n", ReadFile(LogFile("Content")));
    EXPECT_EQ(sRegistryBefore, ReadFile(sRegistry));

    // The next host finishes them as a recovered trace before its own trace starts; its own
    // trace holds only its own records.
    Published().clear();
    DiagnosticCapture oCapture;
    {
        TestManager oManager;
        Configure(oManager);
        oManager.SetFIFOFileName(sRegistry);
        RunTrace(oManager, {"<M>after</M>"}, "after");
        std::list<C_TraceFile> lstFiles;
        oManager.ListTraceFile(lstFiles);
        ASSERT_EQ(1u, Recovered().size());
        const std::string sRecovered = m_sTraceDir + "/" + Recovered()[0];
        EXPECT_EQ((std::vector<std::string>{Finished("before"), sRecovered, Finished("after")}),
                  std::vector<std::string>({lstFiles.begin()->m_sName,
                                            std::next(lstFiles.begin())->m_sName,
                                            lstFiles.back().m_sName}));
        EXPECT_EQ((std::vector<std::string>{sRecovered, Finished("after")}), Published());
        EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
                  "<RTExecLog>\n<Start/>\n\n"
                  "<M>killed one</M>\n<M>killed two</M>\n\n</RTExecLog>",
                  ReadFile(sRecovered));
        const auto vecTexts = oCapture.texts(tracemanager::diagnostics::kManagerSource);
        EXPECT_NE(vecTexts.end(),
                  std::find(vecTexts.begin(), vecTexts.end(),
                            "[C_TraceManager::ActivateTrace] records of an earlier run finished "
                            "as[" +
                                sRecovered + "]"));
    }
    EXPECT_EQ(0u, Recovered()[0].find("Recovered_20"));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n<M>after</M>\n\n</RTExecLog>",
              ReadFile(Finished("after")));
    EXPECT_TRUE(LogFilesGone());
}

TEST_F(HostFaultTest, ALogDirectoryInUseByAnotherHostIsRefusedAndNoRecordCrosses) {
    Signal oChildTracing;
    Signal oParentDone;
    const pid_t iChild = fork();
    if (iChild == 0) {
        TestManager oManager;
        Configure(oManager);
        oManager.ActivateTrace("<Start/>");
        oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>first host one</M>", "S1", false);
        oChildTracing.Give();
        oParentDone.Wait();
        oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>first host two</M>", "S1", false);
        oManager.DeactivateTrace("<End/>", "Run", "first", "");
        _exit(Exists(Finished("first")) ? 0 : 1);
    }
    ASSERT_LT(0, iChild);
    ASSERT_TRUE(oChildTracing.Wait());

    // This host uses the same configuration while the first one traces.
    DiagnosticCapture oCapture;
    m_oManager.ActivateTrace("<Second/>");
    const bool bActivated = m_oManager.IsTraceActivated();
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>second host</M>", "S1", false);
    m_oManager.DeactivateTrace("<End/>", "Run", "second", "");
    const auto vecTexts = oCapture.texts(tracemanager::diagnostics::kManagerSource);
    oParentDone.Give();
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));

    EXPECT_FALSE(bActivated);
    ASSERT_FALSE(vecTexts.empty());
    EXPECT_EQ("[C_TraceManager::ActivateTrace] log directory in use by another trace, tracing "
              "not started[" +
                  m_sLogDir + "/]",
              vecTexts.back());
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(0, WEXITSTATUS(iStatus));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n"
              "<M>first host one</M>\n<M>first host two</M>\n\n</RTExecLog>",
              ReadFile(Finished("first")));
    EXPECT_FALSE(Exists(Finished("second")));
    EXPECT_TRUE(ListDir(m_sLogDir).empty());

    // Once the first host let go, the directory is this host's.
    ExpectNextTraceWorks();
}

// What stands beside the log files is anyone's to remove: a second host is refused all the same,
// and the first host's trace is whole.
TEST_F(HostFaultTest, ALogDirectoryStaysHeldWhenTheFilesBesideItAreRemoved) {
    const auto fnRecords = [](int i_iFrom, int i_iTo) {
        std::string sRecords;
        for (int iRecord = i_iFrom; iRecord < i_iTo; ++iRecord) {
            sRecords += "<M>" + std::to_string(iRecord) + "</M>\n";
        }
        return sRecords;
    };
    Signal oChildTracing;
    Signal oParentDone;
    const pid_t iChild = fork();
    if (iChild == 0) {
        TestManager oManager;
        Configure(oManager);
        oManager.ActivateTrace("<Start/>");
        for (int iRecord = 0; iRecord < 15; ++iRecord) {
            oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>" + std::to_string(iRecord) + "</M>",
                           "S1", false);
        }
        oChildTracing.Give();
        oParentDone.Wait();
        for (int iRecord = 15; iRecord < 40; ++iRecord) {
            oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>" + std::to_string(iRecord) + "</M>",
                           "S1", false);
        }
        oManager.DeactivateTrace("<End/>", "Run", "first", "");
        _exit(Exists(Finished("first")) ? 0 : 1);
    }
    ASSERT_LT(0, iChild);
    ASSERT_TRUE(oChildTracing.Wait());
    for (const std::string& sName : ListDir(m_sLogDir)) {
        if (sName.find("EngineLog_") != 0) {
            ASSERT_EQ(0, ::unlink((m_sLogDir + "/" + sName).c_str())) << sName;
        }
    }
    ::unlink((m_sLogDir + "/EngineLog.lock").c_str());

    m_oManager.ActivateTrace("<Second/>");
    const bool bActivated = m_oManager.IsTraceActivated();
    m_oManager.DeactivateTrace("<End/>", "Run", "second", "");
    oParentDone.Give();
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));

    EXPECT_FALSE(bActivated);
    EXPECT_TRUE(Recovered().empty());
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(0, WEXITSTATUS(iStatus));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n" +
                  fnRecords(0, 40) + "\n</RTExecLog>",
              ReadFile(Finished("first")));
    ExpectNextTraceWorks();
}

TEST_F(HostFaultTest, AHostKilledDuringALargeMergeLeavesNothingUnderTheTargetName) {
    const std::string sRecord = "<M>" + std::string(1024 * 1024 - 8, 'r') + "</M>";
    const int kRecords = 64;
    const pid_t iChild = fork();
    if (iChild == 0) {
        TestManager oManager;
        Configure(oManager);
        oManager.ActivateTrace("<Start/>");
        for (int iRecord = 0; iRecord < kRecords; ++iRecord) {
            oManager.Trace("Content", TRACE_LEVEL_INFO, sRecord, "S1", false);
        }
        oManager.DeactivateTrace("<End/>", "Run", "big", "");
        _exit(0);
    }
    ASSERT_LT(0, iChild);
    // Killed as soon as the merge has written part of the finished file.
    bool bSeen = false;
    for (int iPoll = 0; iPoll < 60000 && !bSeen; ++iPoll) {
        for (const std::string& sName : Entries(m_sTraceDir, ".Run_big.xml.", ".partial")) {
            struct stat oStat {};
            bSeen = bSeen || (stat((m_sTraceDir + "/" + sName).c_str(), &oStat) == 0 &&
                              oStat.st_size > 1024 * 1024);
        }
        if (!bSeen) {
            usleep(200);
        }
    }
    kill(iChild, SIGKILL);
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    ASSERT_TRUE(bSeen) << "the merge was never seen under way";
    ASSERT_TRUE(WIFSIGNALED(iStatus));

    EXPECT_FALSE(Exists(Finished("big")));
    EXPECT_TRUE(Entries(m_sTraceDir, "Run_big").empty());
    EXPECT_EQ(1u, Entries(m_sTraceDir, ".Run_big.xml.", ".partial").size());

    // Its records are still in the log files, and the next activation finishes them.
    RunTrace({"<M>next</M>"}, "next");
    ASSERT_EQ(1u, Recovered().size());
    const std::string sRecovered = ReadFile(m_sTraceDir + "/" + Recovered()[0]);
    EXPECT_EQ(std::string::size_type(kRecords), static_cast<std::string::size_type>(std::count(
                                                    sRecovered.begin(), sRecovered.end(), '\n')) -
                                                    7);
    EXPECT_TRUE(IsWellFormed(m_sTraceDir + "/" + Recovered()[0]));
    EXPECT_TRUE(IsWellFormed(Finished("next")));

    // The partial file died with its writer, and so did the writer's lock on it: once it has
    // stood unchanged for a while, an activation removes it.
    const std::vector<std::string> vecPartial = Entries(m_sTraceDir, ".Run_big.xml.", ".partial");
    ASSERT_EQ(1u, vecPartial.size());
    MakeOld(m_sTraceDir + "/" + vecPartial[0]);
    RunTrace({"<M>after</M>"}, "after");
    EXPECT_TRUE(Entries(m_sTraceDir, ".Run_big.xml.", ".partial").empty());
    EXPECT_TRUE(IsWellFormed(Finished("after")));
}

// Only what a dead finalisation left goes: a partial file of the name the finalisation makes,
// regular, unchanged for a minute and locked by nobody; anything else beside the traces stays.
TEST_F(HostFaultTest, AnActivationRemovesOnlyAbandonedPartialFiles) {
    ASSERT_EQ(0, ::mkdir(m_sTraceDir.c_str(), 0700));
    const std::string sTarget = m_oDir.file("target.xml");
    WriteFile(sTarget, "<kept/>");
    const struct {
        const char* sName;
        bool bOld;
        bool bGoes;
    } aCases[] = {
        {".Run_a.xml.4242-1.partial", true, true},
        {".Run_b.xml.4242-2.partial", false, false}, // still being written, or just closed
        {".Run_c.xml.4242-3.partial", true, false},  // locked below, as a live writer holds it
        {"notes.partial", true, false},
        {".notes.2024-05.partial", true, false}, // a user's, dotted and numbered like ours
        {".Run_g.txt.4242-6.partial", true, false},
        {".Run_d.xml.x-1.partial", true, false},
        {".Run_e.xml.4242-4.partial", true, false}, // a link, made below
        {".Run_f.xml.4242-5.partial", true, false}, // a directory, made below
    };
    for (const auto& oCase : aCases) {
        const std::string sPath = m_sTraceDir + "/" + oCase.sName;
        if (std::string(oCase.sName).find("-4.") != std::string::npos) {
            ASSERT_EQ(0, ::symlink(sTarget.c_str(), sPath.c_str()));
        } else if (std::string(oCase.sName).find("-5.") != std::string::npos) {
            ASSERT_EQ(0, ::mkdir(sPath.c_str(), 0700));
        } else {
            WriteFile(sPath, "<RTExecLog>");
        }
        if (oCase.bOld) {
            MakeOld(sPath);
        }
    }
    const int iLocked = ::open((m_sTraceDir + "/.Run_c.xml.4242-3.partial").c_str(), O_RDONLY);
    ASSERT_LE(0, iLocked);
    ASSERT_EQ(0, ::flock(iLocked, LOCK_EX | LOCK_NB));

    ExpectNextTraceWorks();
    ::close(iLocked);
    for (const auto& oCase : aCases) {
        struct stat oStat {};
        EXPECT_EQ(!oCase.bGoes, ::lstat((m_sTraceDir + "/" + oCase.sName).c_str(), &oStat) == 0)
            << oCase.sName;
    }
    EXPECT_EQ("<kept/>", ReadFile(sTarget));
}

// The temporary file of a wrapper or registry replacement that a killed process was writing goes
// with the next activation once it is old and unlocked; anything else of a similar name stays.
TEST_F(HostFaultTest, AnActivationRemovesAbandonedTemporaryFiles) {
    ASSERT_EQ(0, ::mkdir(m_sLogDir.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(m_sTraceDir.c_str(), 0700));
    const std::string sRegistry = m_sTraceDir + "/registry.xml";
    const struct {
        std::string sPath;
        bool bOld;
        bool bGoes;
    } aCases[] = {
        {LogFile("Wrapper") + ".tmp.abcdefghijkl", true, true},
        {sRegistry + ".tmp.abcdefghijkl", true, true},
        {sRegistry + ".tmp.0123456789ab", false, false},
        {sRegistry + ".tmp.abcdefghijk", true, false},
        {sRegistry + ".tmp.ABCDEFGHIJKL", true, false},
        {sRegistry + ".tmp.zzzzzzzzzzzz", true, false}, // locked below
        {m_sTraceDir + "/other.xml.tmp.abcdefghijkl", true, false},
    };
    for (const auto& oCase : aCases) {
        WriteFile(oCase.sPath, "<fifo>");
        if (oCase.bOld) {
            MakeOld(oCase.sPath);
        }
    }
    const int iLocked = ::open((sRegistry + ".tmp.zzzzzzzzzzzz").c_str(), O_RDONLY);
    ASSERT_LE(0, iLocked);
    ASSERT_EQ(0, ::flock(iLocked, LOCK_EX | LOCK_NB));

    m_oManager.SetFIFOFileName(sRegistry);
    ExpectNextTraceWorks();
    ::close(iLocked);
    for (const auto& oCase : aCases) {
        EXPECT_EQ(!oCase.bGoes, Exists(oCase.sPath)) << oCase.sPath;
    }
}

// The carried copies of the log files that a finalisation killed while it made them left in the
// log directory go with the next activation; the log files and other files stay.
TEST_F(HostFaultTest, AnActivationRemovesCarriedCopiesLeftInTheLogDirectory) {
    ASSERT_EQ(0, ::mkdir(m_sLogDir.c_str(), 0700));
    const char* const aLeft[] = {"Carried_Header_a1b2c3d4e5f6.xml",
                                 "Carried_Content_0123456789az.xml",
                                 "Carried_Wrapper_zzzzzzzzzzzz.xml"};
    // A user's files that only begin like a copy: another length or alphabet of the random part.
    const char* const aOthers[] = {"Carried_Notes.txt",          "Carried_Header_a1b2c3d4e5f6.txt",
                                   "Carried_Content_report.xml", "Carried_Content_A1B2C3D4E5F6.xml",
                                   "Carried_Wrapper_.xml",       "other.xml"};
    for (const char* sName : aLeft) {
        WriteFile(m_sLogDir + "/" + sName, "<Record>copy</Record>\n");
    }
    for (const char* sName : aOthers) {
        WriteFile(m_sLogDir + "/" + sName, "other");
    }
    ExpectNextTraceWorks();
    for (const char* sName : aLeft) {
        EXPECT_FALSE(Exists(m_sLogDir + "/" + sName)) << sName;
    }
    for (const char* sName : aOthers) {
        EXPECT_EQ("other", ReadFile(m_sLogDir + "/" + sName)) << sName;
    }
    EXPECT_TRUE(Recovered().empty());
}

TEST_F(HostFaultTest, TwoHostsFinishingTheSameNameAtOnceGetTwoWholeFiles) {
    // Two hosts with their own log directories and one trace directory.
    const std::string sOtherLogDir = m_oDir.file("logs2");
    WriteFile(m_oDir.file("log4cxx2.xml"), TraceConfiguration(sOtherLogDir));
    const std::string sRecord = "<M>" + std::string(64 * 1024, 'x') + "</M>";
    Signal oReady;
    Signal oGo;
    std::vector<pid_t> vecChildren;
    for (int iHost = 0; iHost < 2; ++iHost) {
        const pid_t iChild = fork();
        if (iChild == 0) {
            TestManager oManager;
            Configure(oManager);
            if (iHost == 1) {
                oManager.SetTraceConfigFile(m_oDir.file("log4cxx2.xml"));
            }
            oManager.ActivateTrace("<Host" + std::to_string(iHost) + "/>");
            for (int iRecord = 0; iRecord < 80; ++iRecord) {
                oManager.Trace("Content", TRACE_LEVEL_INFO, sRecord, "S1", false);
            }
            oReady.Give();
            oGo.Wait();
            oManager.DeactivateTrace("<End/>", "Run", "same", "");
            std::list<C_TraceFile> lstFiles;
            oManager.ListTraceFile(lstFiles);
            _exit(lstFiles.size() == 1 ? 0 : 1);
        }
        vecChildren.push_back(iChild);
    }
    ASSERT_TRUE(oReady.Wait());
    ASSERT_TRUE(oReady.Wait());
    oGo.Give();
    oGo.Give();
    for (const pid_t iChild : vecChildren) {
        int iStatus = 0;
        ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    }

    EXPECT_EQ((std::vector<std::string>{"Run_same-2.xml", "Run_same.xml"}), ListDir(m_sTraceDir));
    std::string sHosts;
    for (const std::string& sName : ListDir(m_sTraceDir)) {
        const std::string sPath = m_sTraceDir + "/" + sName;
        EXPECT_TRUE(IsWellFormed(sPath)) << sName;
        const std::string sTrace = ReadFile(sPath);
        EXPECT_EQ(80, std::count(sTrace.begin(), sTrace.end(), '\n') - 7) << sName;
        sHosts += sTrace.substr(sTrace.find("<Host"), 8);
    }
    EXPECT_TRUE(sHosts == "<Host0/><Host1/>" || sHosts == "<Host1/><Host0/>") << sHosts;
}

TEST_F(HostFaultTest, TwoHundredTracesKeepTheNewestTenAndUseNoMoreMemoryOrDescriptors) {
    // Eviction deletes only files whose path holds "Header", "Wrapper" or "Content".
    m_oManager.SetTraceFilenameFormat("Content_%V");
    m_oManager.SetNbTraceFiles(10);
    auto traceFile = [&](int i_iTrace) {
        return m_sTraceDir + "/Content_" + std::to_string(i_iTrace) + ".xml";
    };
    auto runTrace = [&](int i_iTrace) {
        m_oManager.ActivateTrace("<Start/>");
        m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>" + std::to_string(i_iTrace) + "</M>",
                         "S" + std::to_string(i_iTrace), false);
        m_oManager.DeactivateTrace("<End/>", "Run", std::to_string(i_iTrace), "");
    };

    // The first traces warm up log4cxx, POCO and libxml2, which keep some state for good.
    const int kWarmUp = 20;
    const int kTraces = 200;
    for (int iTrace = 0; iTrace < kWarmUp; ++iTrace) {
        runTrace(iTrace);
    }
    const std::size_t uiDescriptors = OpenDescriptors();
    const long lResident = ResidentKilobytes();
    for (int iTrace = kWarmUp; iTrace < kTraces; ++iTrace) {
        runTrace(iTrace);
    }
    EXPECT_EQ(uiDescriptors, OpenDescriptors());
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back on purpose; there its leak check stands in.
    EXPECT_LT(ResidentKilobytes() - lResident, 1024) << "kB grown over 180 traces";
#else
    (void)lResident;
#endif

    std::vector<std::string> vecExpected;
    std::vector<std::string> vecExpectedFiles;
    for (int iTrace = kTraces - 10; iTrace < kTraces; ++iTrace) {
        vecExpected.push_back(traceFile(iTrace));
        vecExpectedFiles.push_back("Content_" + std::to_string(iTrace) + ".xml");
    }
    std::vector<std::string> vecRegistry;
    for (const C_TraceFile& oFile : Registry()) {
        vecRegistry.push_back(oFile.m_sName);
        EXPECT_EQ("LOCAL", oFile.m_sStatus);
    }
    EXPECT_EQ(vecExpected, vecRegistry);
    std::sort(vecExpectedFiles.begin(), vecExpectedFiles.end());
    EXPECT_EQ(vecExpectedFiles, ListDir(m_sTraceDir));
    EXPECT_TRUE(ListDir(m_sLogDir).empty());
    EXPECT_NE(std::string::npos, ReadFile(traceFile(kTraces - 1)).find("<M>199</M>"));
    EXPECT_TRUE(m_oManager.m_mapSessions.empty());
}

TEST_F(HostFaultTest, EvictionLeavesFinishedFilesWhoseNamesAreNotTheManagers) {
    m_oManager.SetTraceFilenameFormat("Trace_%V");
    m_oManager.SetNbTraceFiles(2);
    for (int iTrace = 0; iTrace < 4; ++iTrace) {
        RunTrace({"<M>t</M>"}, std::to_string(iTrace));
    }
    EXPECT_EQ(2u, Registry().size());
    EXPECT_EQ(
        (std::vector<std::string>{"Trace_0.xml", "Trace_1.xml", "Trace_2.xml", "Trace_3.xml"}),
        ListDir(m_sTraceDir));
}
