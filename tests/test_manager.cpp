// The manager object: instance, initial settings, setters, copies and destruction.
#include "TestSupport.h"

#include "registry/C_TraceFileFifo.h"

#include <gtest/gtest.h>

using namespace testsupport;

// The format set here stays in the process-wide object after the test ends. The other tests build
// their own TestManager, so they don't see it.
TEST(ManagerInstance, GetInstanceAnswersOneObject) {
    C_TraceManager& oFirst = C_TraceManager::GetInstance();
    oFirst.SetTraceFilenameFormat("%B_%V");
    EXPECT_EQ(&oFirst, &C_TraceManager::GetInstance());
    EXPECT_EQ("%B_%V", C_TraceManager::GetInstance().GetTraceFilenameFormat());
}

TEST(ManagerSettings, AFreshManagerHasTheInitialValues) {
    TestManager oManager;
    EXPECT_FALSE(oManager.IsTraceActivated());
    EXPECT_FALSE(oManager.IsCryptTrace());
    EXPECT_EQ(TRACE_STATUS_OFF, oManager.GetTraceMode());
    EXPECT_EQ(TRACE_FILE_NONE, oManager.GetTraceFileHandling());
    EXPECT_EQ(TRACE_HEADER_DEFAULT, oManager.GetHeaderOption());
    EXPECT_EQ("%Y-%m-%d_%Hh-%Mm-%Ss", oManager.GetTraceDateFormat());
    EXPECT_EQ("", oManager.GetTraceFilenameFormat());
    EXPECT_EQ("", oManager.GetTraceFilePath());
    EXPECT_EQ("", oManager.GetTraceConfigFile());
    EXPECT_EQ("", oManager.GetStyleSheet());
    EXPECT_EQ(0u, oManager.GetNbTraceFiles());
    EXPECT_EQ(TRACE_LEVEL_DEFAULT, oManager.m_eGlobalLevel);
    EXPECT_FALSE(oManager.m_bIsGloballyPaused);
    // An assertion that stops the test, because the next two lines dereference the pointer.
    ASSERT_TRUE(oManager.m_pTraceFileFifo);
    EXPECT_EQ(100u, oManager.m_pTraceFileFifo->GetMaxSize());
    EXPECT_TRUE(oManager.m_pTraceFileFifo->GetTraceFiles().empty());
}

// The casts pass -5, 42 and 7 to show that the setters make no range check: code that reads these
// settings has to cope with any number.
TEST(ManagerSettings, SettersStoreAnyValueUnchanged) {
    TestManager oManager;
    oManager.SetTraceMode(static_cast<E_TRACESTATUS>(-5));
    oManager.SetTraceFileHandling(static_cast<E_TRACE_FILE_HANDLING>(42));
    oManager.SetHeaderOption(static_cast<E_TRACE_HEADER_OPTION>(7));
    oManager.SetTraceFilePath("C:\\traces");
    oManager.SetTraceConfigFile("conf.xml");
    oManager.SetTraceDateFormat("%Y");
    oManager.SetStyleSheet("x.xsl");
    oManager.SetCryptTrace(true);
    EXPECT_EQ(-5, oManager.GetTraceMode());
    EXPECT_EQ(42, oManager.GetTraceFileHandling());
    EXPECT_EQ(7, oManager.GetHeaderOption());
    EXPECT_EQ("C:\\traces", oManager.GetTraceFilePath());
    EXPECT_EQ("conf.xml", oManager.GetTraceConfigFile());
    EXPECT_EQ("%Y", oManager.GetTraceDateFormat());
    EXPECT_EQ("x.xsl", oManager.GetStyleSheet());
    EXPECT_TRUE(oManager.IsCryptTrace());
}

TEST(ManagerSettings, NbTraceFilesIsAlsoTheRegistryCapacity) {
    TestManager oManager;
    // INF is the largest 32-bit unsigned value, 4294967295, and it must reach the registry
    // unchanged, since both getters are compared with it.
    oManager.SetNbTraceFiles(C_TraceManager::INF);
    EXPECT_EQ(4294967295u, oManager.GetNbTraceFiles());
    EXPECT_EQ(C_TraceManager::INF, oManager.m_pTraceFileFifo->GetMaxSize());
    oManager.SetNbTraceFiles(3);
    EXPECT_EQ(3u, oManager.m_pTraceFileFifo->GetMaxSize());
}

TEST(ManagerCopies, ACopyHasEverySettingAndSharesTheRegistry) {
    TestManager oSource;
    oSource.SetTraceFilenameFormat("%B");
    oSource.SetLevel(TRACE_LEVEL_INFO, "A");
    // An empty session name addresses the global state. The level is set after the pause, and the
    // copy below must show both: setting a global level stores DEBUG without lifting the pause.
    oSource.PauseTrace("");
    oSource.SetLevel(TRACE_LEVEL_DEBUG, "");

    TestManager oCopy(oSource);
    EXPECT_EQ("%B", oCopy.GetTraceFilenameFormat());
    EXPECT_EQ(1u, oCopy.m_mapSessions.count("A"));
    EXPECT_TRUE(oCopy.m_bIsGloballyPaused);
    EXPECT_EQ(TRACE_LEVEL_DEBUG, oCopy.m_eGlobalLevel);
    // The pointers are compared, not the contents: a copy holds the same registry object, so a
    // trace file added through one manager is listed by the other.
    EXPECT_EQ(oSource.m_pTraceFileFifo, oCopy.m_pTraceFileFifo);
    EXPECT_EQ(oSource.m_oStartTimestamp, oCopy.m_oStartTimestamp);

    TestManager oAssigned;
    // The target was built with a registry of its own; assignment must replace that with the
    // source's.
    oAssigned = oSource;
    EXPECT_EQ(oSource.m_pTraceFileFifo, oAssigned.m_pTraceFileFifo);
    // Through a reference, so that the compiler does not take the self-assignment for a slip.
    const TestManager& oSelf = oAssigned;
    // An assignment that emptied the session map before copying would lose session "A" here.
    oAssigned = oSelf;
    EXPECT_EQ(1u, oAssigned.m_mapSessions.count("A"));
}

TEST(ManagerCopies, DestroyingACopyLeavesTheSharedRegistryToTheOthers) {
    TempDir oDir;
    const std::string sTrace = oDir.file("Content_trace.xml");
    WriteFile(sTrace, "<x/>");
    const std::string sRegistry = oDir.file("registry.xml");
    TestManager oSource;
    oSource.SetFIFOFileName(sRegistry);
    C_TraceFile oFile;
    // Only the name is filled in. The saved text at the end of the test shows that such an entry
    // is stored with the status LOCAL.
    oFile.m_sName = sTrace;
    oSource.AddTraceFile(oFile);
    { TestManager oCopy(oSource); }
    // The copy has already been destroyed here, so the listing shows whether its destructor
    // emptied the registry it shared with oSource.
    std::list<C_TraceFile> lstFiles;
    oSource.ListTraceFile(lstFiles);
    // Stops the test on an empty list, on which front() would be undefined.
    ASSERT_EQ(1u, lstFiles.size());
    EXPECT_EQ(sTrace, lstFiles.front().m_sName);
    // Only the last manager holding the registry saves and clears it at the end.
    EXPECT_EQ("<fifo><file><name>" + sTrace + "</name><status>LOCAL</status></file></fifo>",
              ReadFile(sRegistry));
}

TEST(ManagerDestruction, SavesTheRegistryOnlyWhenAFileIsNamed) {
    TempDir oDir;
    const std::string sRegistry = oDir.file("registry.xml");
    {
        // The manager lives in an inner block so that its destructor has run before the file is
        // read. An empty registry is still written, as a bare fifo element.
        TestManager oManager;
        oManager.SetFIFOFileName(sRegistry);
    }
    EXPECT_EQ("<fifo></fifo>", ReadFile(sRegistry));
    {
        TestManager oManager;
        oManager.SetFIFOFileName("");
    }
    // The directory still holds registry.xml from the first block, so a list with that single name
    // means that the second manager added nothing beside it.
    EXPECT_EQ(std::vector<std::string>{"registry.xml"}, ListDir(oDir.path()));
}
