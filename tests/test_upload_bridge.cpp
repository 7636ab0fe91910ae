// The host's upload and publication callbacks and the operations that forward to them.
#include "TestSupport.h"

#include <list>
#include <string>

namespace {

// What the host's callbacks saw; plain function pointers cannot carry a context.
struct Received {
    // Shared by the six callbacks below, so a count means something only because SetUp clears it
    // before each test.
    int iCalls = 0;
    // The addresses of the arguments, kept to show that the caller's own objects arrived and not
    // copies. They are compared but not dereferenced, since the objects may be gone by then.
    const void* pFirst = nullptr;
    const void* pSecond = nullptr;
    const void* pThird = nullptr;
    // A copy of the list as it was on entry, before ListFile appends to it.
    std::list<std::string> lstSeen;
};
Received g_oReceived;

void AddFile(const std::string& i_sLocal, const std::string& i_sUpload, int& o_iStatus) {
    ++g_oReceived.iCalls;
    g_oReceived.pFirst = &i_sLocal;
    g_oReceived.pSecond = &i_sUpload;
    g_oReceived.pThird = &o_iStatus;
    // Differs from the 0 and -1 the tests start from, so a status of 17 can only have been written
    // here.
    o_iStatus = 17;
}

void DelFile(const std::string& i_sFirst, const std::string& i_sSecond) {
    ++g_oReceived.iCalls;
    g_oReceived.pFirst = &i_sFirst;
    g_oReceived.pSecond = &i_sSecond;
}

void ListFile(std::list<std::string>& io_lstFiles) {
    ++g_oReceived.iCalls;
    g_oReceived.pFirst = &io_lstFiles;
    // The copy comes before the append: for a list of "one" and "two", lstSeen holds those two
    // while the caller ends up with three entries.
    g_oReceived.lstSeen = io_lstFiles;
    io_lstFiles.push_back("from host");
}

void ReloadConfig() {
    ++g_oReceived.iCalls;
}

void GetUploadStatus(const int& i_iRequest, int& o_iStatus) {
    ++g_oReceived.iCalls;
    g_oReceived.pFirst = &i_iRequest;
    g_oReceived.pSecond = &o_iStatus;
    // Doubling ties the answer to the request: 21 gives 42, which a fixed value or a swapped
    // argument would not.
    o_iStatus = i_iRequest * 2;
}

void Publish(const std::string&) {
    ++g_oReceived.iCalls;
}

// The using-declarations make the manager's callback pointers public here, so that tests can read
// what the setters stored.
class BridgeManager : public testsupport::TestManager {
public:
    using C_TraceManager::m_pfnFTPAddFile;
    using C_TraceManager::m_pfnFTPDelFile;
    using C_TraceManager::m_pfnFTPGetUploadStatus;
    using C_TraceManager::m_pfnFTPListFile;
    using C_TraceManager::m_pfnFTPReloadConfig;
    using C_TraceManager::m_pfnPublishLastTraceFile;
};

class UploadBridge : public ::testing::Test {
protected:
    // The record is a global that outlives the fixture; without this reset, counts and addresses
    // of an earlier test would remain.
    void SetUp() override { g_oReceived = Received(); }

    // Storing the pointers calls none of them, so iCalls is still 0 afterwards.
    void SetAll() {
        m_oManager.SetFTPAddFileCallback(&AddFile);
        m_oManager.SetFTPDelFileCallback(&DelFile);
        m_oManager.SetFTPListFileCallback(&ListFile);
        m_oManager.SetFTPReloadConfigCallback(&ReloadConfig);
        m_oManager.SetFTPGetUploadStatusCallback(&GetUploadStatus);
        m_oManager.SetPublishLastTraceFileCallback(&Publish);
    }

    /// Calls all five forwarding operations and checks that each answers i_bExpected and,
    /// when nothing is set, leaves its arguments as they were.
    void ForwardAll(const C_TraceManager& i_oManager, bool i_bExpected) {
        const std::string sFirst = "first";
        const std::string sSecond = "second";
        // Together with iUploadStatus and the one-entry list, a mark that shows whether an
        // operation without a callback wrote to its output.
        int iStatus = -1;
        std::list<std::string> lstFiles = {"kept"};
        const int iRequest = 4;
        int iUploadStatus = -1;

        EXPECT_EQ(i_bExpected, i_oManager.AddFTPFile(sFirst, sSecond, iStatus));
        EXPECT_EQ(i_bExpected, i_oManager.DelFTPFile(sFirst, sSecond));
        EXPECT_EQ(i_bExpected, i_oManager.ListFTPFile(lstFiles));
        EXPECT_EQ(i_bExpected, i_oManager.ReloadFTPConfig());
        EXPECT_EQ(i_bExpected, i_oManager.GetFTPUploadStatus(iRequest, iUploadStatus));
        // With callbacks set, the outputs do change (iStatus to 17, iUploadStatus to 8), so they
        // are compared only in the unset case.
        if (!i_bExpected) {
            EXPECT_EQ(-1, iStatus);
            EXPECT_EQ(std::list<std::string>{"kept"}, lstFiles);
            EXPECT_EQ(-1, iUploadStatus);
        }
    }

    BridgeManager m_oManager;
};

} // namespace

TEST_F(UploadBridge, NothingIsForwardedBeforeACallbackIsSet) {
    // Read directly, because ForwardAll has no operation that goes through the publication
    // callback.
    EXPECT_EQ(nullptr, m_oManager.m_pfnPublishLastTraceFile);
    ForwardAll(m_oManager, false);
    EXPECT_EQ(0, g_oReceived.iCalls);
}

TEST_F(UploadBridge, AddFilePassesTheCallersOwnObjects) {
    SetAll();
    const std::string sLocal = "traces/Make_2011.xml";
    const std::string sUpload = "VXXXXXXXXXXXXXXXX_2011_03_07_13_05_09";
    int iStatus = 0;
    EXPECT_TRUE(m_oManager.AddFTPFile(sLocal, sUpload, iStatus));
    EXPECT_EQ(1, g_oReceived.iCalls);
    EXPECT_EQ(&sLocal, g_oReceived.pFirst);
    EXPECT_EQ(&sUpload, g_oReceived.pSecond);
    EXPECT_EQ(&iStatus, g_oReceived.pThird);
    EXPECT_EQ(17, iStatus);
}

TEST_F(UploadBridge, DelFilePassesBothStringsInOrder) {
    SetAll();
    const std::string sFirst = "a";
    const std::string sSecond = "b";
    EXPECT_TRUE(m_oManager.DelFTPFile(sFirst, sSecond));
    // The two strings are separate objects, so comparing addresses also catches an exchange of the
    // arguments.
    EXPECT_EQ(&sFirst, g_oReceived.pFirst);
    EXPECT_EQ(&sSecond, g_oReceived.pSecond);
}

TEST_F(UploadBridge, ListFileHandsOverTheListAsItStands) {
    SetAll();
    std::list<std::string> lstFiles = {"one", "two"};
    EXPECT_TRUE(m_oManager.ListFTPFile(lstFiles));
    EXPECT_EQ(&lstFiles, g_oReceived.pFirst);
    EXPECT_EQ((std::list<std::string>{"one", "two"}), g_oReceived.lstSeen);
    EXPECT_EQ((std::list<std::string>{"one", "two", "from host"}), lstFiles);
}

TEST_F(UploadBridge, UploadStatusWritesTheCallersVariable) {
    SetAll();
    const int iRequest = 21;
    int iStatus = 0;
    EXPECT_TRUE(m_oManager.GetFTPUploadStatus(iRequest, iStatus));
    EXPECT_EQ(&iRequest, g_oReceived.pFirst);
    EXPECT_EQ(&iStatus, g_oReceived.pSecond);
    EXPECT_EQ(42, iStatus);
}

TEST_F(UploadBridge, ReloadConfigCallsTheHost) {
    SetAll();
    EXPECT_TRUE(m_oManager.ReloadFTPConfig());
    EXPECT_EQ(1, g_oReceived.iCalls);
}

TEST_F(UploadBridge, SettersStoreTheirPointerAndNullUnsetsIt) {
    SetAll();
    EXPECT_EQ(&AddFile, m_oManager.m_pfnFTPAddFile);
    EXPECT_EQ(&DelFile, m_oManager.m_pfnFTPDelFile);
    EXPECT_EQ(&ListFile, m_oManager.m_pfnFTPListFile);
    EXPECT_EQ(&ReloadConfig, m_oManager.m_pfnFTPReloadConfig);
    EXPECT_EQ(&GetUploadStatus, m_oManager.m_pfnFTPGetUploadStatus);
    EXPECT_EQ(&Publish, m_oManager.m_pfnPublishLastTraceFile);

    // Every setter has to accept null; one that ignored it would leave its callback in place and
    // make ForwardAll or the pointer check fail.
    m_oManager.SetFTPAddFileCallback(nullptr);
    m_oManager.SetFTPDelFileCallback(nullptr);
    m_oManager.SetFTPListFileCallback(nullptr);
    m_oManager.SetFTPReloadConfigCallback(nullptr);
    m_oManager.SetFTPGetUploadStatusCallback(nullptr);
    m_oManager.SetPublishLastTraceFileCallback(nullptr);
    EXPECT_EQ(nullptr, m_oManager.m_pfnPublishLastTraceFile);
    ForwardAll(m_oManager, false);
    EXPECT_EQ(0, g_oReceived.iCalls);
}

TEST_F(UploadBridge, ACopyForwardsToTheSameCallbacks) {
    SetAll();
    // The copy is const, which the forwarding operations allow, and it is made after SetAll
    // because it takes the pointers as they are then.
    const BridgeManager oCopy(m_oManager);
    ForwardAll(oCopy, true);
    // One call for each forwarding operation; Publish has been copied too but is not called.
    EXPECT_EQ(5, g_oReceived.iCalls);
    EXPECT_EQ(&Publish, oCopy.m_pfnPublishLastTraceFile);
}
