// Faults of the host process: a host killed in the middle of a trace, and a long-running host
// that makes trace after trace.
#include "fault/FaultTrace.h"

#include <csignal>

using namespace faulttest;

namespace {

class HostFaultTest : public FaultTrace {};

} // namespace

TEST_F(HostFaultTest, TheTraceOfAKilledHostReachesTheNextHostsFinishedFile) {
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

    // The next host, same configuration and log directory, finishes a trace that holds them.
    {
        TestManager oManager;
        Configure(oManager);
        oManager.SetFIFOFileName(sRegistry);
        RunTrace(oManager, {"<M>after</M>"}, "after");
        std::list<C_TraceFile> lstFiles;
        oManager.ListTraceFile(lstFiles);
        ASSERT_EQ(2u, lstFiles.size());
        EXPECT_EQ(Finished("before"), lstFiles.front().m_sName);
        EXPECT_EQ(Finished("after"), lstFiles.back().m_sName);
    }
    EXPECT_TRUE(IsWellFormed(Finished("after")));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<Start/>\n<End/>\n\n"
              "<M>killed one</M>\n<M>killed two</M>\n<M>after</M>\n\n</RTExecLog>",
              ReadFile(Finished("after")));
    EXPECT_TRUE(LogFilesGone());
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
