// Shared fixture of the fault tests: whole traces through a real log4cxx configuration, and
// where their records ended up.
#pragma once

#include "TestSupport.h"

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace faulttest {

using namespace testsupport;

inline std::vector<std::string>& Published() {
    static std::vector<std::string> s_vecPublished;
    return s_vecPublished;
}

inline void OnPublish(const std::string& i_sPath) {
    Published().push_back(i_sPath);
}

/// Whether the file is a well-formed XML document on its own (no network, no DTD loaded).
inline bool IsWellFormed(const std::string& i_sPath) {
    xmlDocPtr pDocument =
        xmlReadFile(i_sPath.c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bWellFormed = pDocument != nullptr;
    xmlFreeDoc(pDocument);
    return bWellFormed;
}

/// In a forked child: a write beyond i_uiBytes fails as on a full disk (SIGXFSZ ignored, so the
/// write returns an error instead of ending the process); false when the limit cannot be set.
inline bool LimitFileSize(rlim_t i_uiBytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit oLimit{i_uiBytes, i_uiBytes};
    return setrlimit(RLIMIT_FSIZE, &oLimit) == 0;
}

/// Runs i_fnChild in a forked child, which ends with the code it returns; the child's exit
/// code, or 128 + the signal that ended it.
template <typename F> int RunInChild(F i_fnChild) {
    const pid_t iPid = fork();
    if (iPid == 0) {
        _exit(i_fnChild());
    }
    int iStatus = 0;
    if (iPid < 0 || waitpid(iPid, &iStatus, 0) != iPid) {
        return -1;
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
}

/// The entries of a directory whose names begin with i_sPrefix and end with i_sSuffix, sorted.
inline std::vector<std::string> Entries(const std::string& i_sDir, const std::string& i_sPrefix,
                                        const std::string& i_sSuffix = "") {
    std::vector<std::string> vecFound;
    if (!Exists(i_sDir)) {
        return vecFound;
    }
    for (const std::string& sName : ListDir(i_sDir)) {
        if (sName.compare(0, i_sPrefix.size(), i_sPrefix) == 0 &&
            sName.size() >= i_sSuffix.size() &&
            sName.compare(sName.size() - i_sSuffix.size(), i_sSuffix.size(), i_sSuffix) == 0) {
            vecFound.push_back(sName);
        }
    }
    return vecFound;
}

/// A pipe that one process closes (or writes to) to let another go on.
class Signal {
public:
    Signal() {
        if (pipe(m_aPipe) != 0) {
            m_aPipe[0] = m_aPipe[1] = -1;
        }
    }
    ~Signal() {
        close(m_aPipe[0]);
        close(m_aPipe[1]);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void Give() const { (void)!write(m_aPipe[1], "x", 1); }
    /// True once Give was called (in any process); false after a minute without, so that a
    /// process that died before giving fails the test instead of hanging it.
    bool Wait() const {
        pollfd oPoll{m_aPipe[0], POLLIN, 0};
        char c = 0;
        return poll(&oPoll, 1, 60000) == 1 && read(m_aPipe[0], &c, 1) == 1;
    }

private:
    int m_aPipe[2];
};

/// The number of open file descriptors of this process.
inline std::size_t OpenDescriptors() {
    std::size_t uiCount = 0;
    if (DIR* pDir = opendir("/proc/self/fd")) {
        while (readdir(pDir) != nullptr) {
            ++uiCount;
        }
        closedir(pDir);
    }
    return uiCount;
}

/// The resident set size of this process in kB.
inline long ResidentKilobytes() {
    const std::string sStatus = ReadFile("/proc/self/status");
    const std::string::size_type uiPos = sStatus.find("VmRSS:");
    return uiPos == std::string::npos ? -1 : std::stol(sStatus.substr(uiPos + 6));
}

/// A manager set up for one host: log files in logs/, finished files in traces/, named after
/// the brand and internal name, registered and published.
class FaultTrace : public ::testing::Test {
protected:
    void SetUp() override {
        Published().clear();
        m_sLogDir = m_oDir.file("logs");
        m_sTraceDir = m_oDir.file("traces");
        WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(m_sLogDir));
        Configure(m_oManager);
    }

    void Configure(C_TraceManager& io_oManager) const {
        io_oManager.SetTraceMode(TRACE_STATUS_ON);
        io_oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
        io_oManager.SetTraceFilePath(m_sTraceDir);
        io_oManager.SetTraceFilenameFormat("%B_%V");
        io_oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
        io_oManager.SetPublishLastTraceFileCallback(&OnPublish);
    }

    /// One whole trace: a header record at each end and the messages as content records.
    static void RunTrace(C_TraceManager& io_oManager, const std::vector<std::string>& i_vecMessages,
                         const std::string& i_sName) {
        io_oManager.ActivateTrace("<Start/>");
        for (const std::string& sMessage : i_vecMessages) {
            io_oManager.Trace("Content", TRACE_LEVEL_INFO, sMessage, "S1", false);
        }
        io_oManager.DeactivateTrace("<End/>", "Run", i_sName, "");
    }
    void RunTrace(const std::vector<std::string>& i_vecMessages, const std::string& i_sName) {
        RunTrace(m_oManager, i_vecMessages, i_sName);
    }

    std::string Finished(const std::string& i_sName) const {
        return m_sTraceDir + "/Run_" + i_sName + ".xml";
    }
    /// The recovered traces in the trace directory, by file name.
    std::vector<std::string> Recovered() const { return Entries(m_sTraceDir, "Recovered_"); }
    std::string Kept(const std::string& i_sName) const {
        return m_sTraceDir + "/Run_" + i_sName + ".unresolved";
    }
    std::string LogFile(const std::string& i_sWhich) const {
        return m_sLogDir + "/EngineLog_" + i_sWhich + ".xml";
    }
    std::vector<C_TraceFile> Registry() const {
        std::list<C_TraceFile> lstFiles;
        m_oManager.ListTraceFile(lstFiles);
        return std::vector<C_TraceFile>(lstFiles.begin(), lstFiles.end());
    }
    bool LogFilesGone() const {
        return !Exists(LogFile("Header")) && !Exists(LogFile("Content")) &&
               !Exists(LogFile("Wrapper"));
    }

    /// The next trace of the same manager gives its finished file, registered and published,
    /// holding its own record and nothing of an earlier trace's.
    void ExpectNextTraceWorks(const std::string& i_sName = "next") {
        Published().clear();
        RunTrace({"<M>the next trace</M>"}, i_sName);
        const std::string sFinished = Finished(i_sName);
        ASSERT_TRUE(Exists(sFinished));
        EXPECT_TRUE(IsWellFormed(sFinished));
        EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
                  "<RTExecLog>\n<Start/>\n<End/>\n\n<M>the next trace</M>\n\n</RTExecLog>",
                  ReadFile(sFinished));
        ASSERT_FALSE(Registry().empty());
        EXPECT_EQ(sFinished, Registry().back().m_sName);
        EXPECT_EQ(std::vector<std::string>{sFinished}, Published());
        EXPECT_TRUE(LogFilesGone());
    }

    TempDir m_oDir;
    Log4cxxReset m_oReset;
    std::string m_sLogDir;
    std::string m_sTraceDir;
    TestManager m_oManager;
};

} // namespace faulttest
