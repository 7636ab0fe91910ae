// The registry against the world outside: eviction confined to its directories, names of any
// bytes, a host that is killed, a file that cannot be saved, and several processes at once.
#include "TestSupport.h"

#include "registry/C_TraceFileFifo.h"
#include "registry/RegistryText.h"

#include <Poco/File.h>
#include <libxml/parser.h>

#include <csignal>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestManager;
using testsupport::WriteFile;

namespace {

// Used as the eviction operation where a test is about the registry file: it deletes nothing and
// answers success.
bool KeepFile(const std::string&) {
    return true;
}

std::string Entry(const std::string& i_sName, const std::string& i_sStatus) {
    return "<file><name>" + i_sName + "</name><status>" + i_sStatus + "</status></file>";
}

std::vector<std::string> Names(const std::list<C_TraceFile>& i_lstTraceFiles) {
    std::vector<std::string> vecNames;
    for (const C_TraceFile& oTraceFile : i_lstTraceFiles) {
        vecNames.push_back(oTraceFile.m_sName);
    }
    return vecNames;
}

// Judges a saved text without going through Load, which can still recover entries from a damaged
// file.
bool IsWellFormedXml(const std::string& i_sText) {
    xmlDocPtr pDocument =
        xmlReadMemory(i_sText.data(), static_cast<int>(i_sText.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bWellFormed = pDocument != nullptr;
    xmlFreeDoc(pDocument);
    return bWellFormed;
}

/// Waits for a forked child: whether it exited with 0.
bool ChildSucceeded(pid_t i_iChild) {
    int iStatus = 0;
    // A child ended by a signal counts as failed. The call reaps the child, so it works once for
    // each.
    return waitpid(i_iChild, &iStatus, 0) == i_iChild && WIFEXITED(iStatus) &&
           WEXITSTATUS(iStatus) == 0;
}

class RegistryFiles : public ::testing::Test {
protected:
    RegistryFiles() { Poco::File(m_oDir.file("traces")).createDirectories(); }

    std::string Existing(const std::string& i_sPath, const std::string& i_sContent = "<trace/>") {
        WriteFile(i_sPath, i_sContent);
        return i_sPath;
    }

    TempDir m_oDir;
    // Built from m_oDir, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::string m_sRegistry = m_oDir.file("traces/registry.xml");
};

// --- Eviction is confined ----------------------------------------------------------------

// A registry that names files outside its directories, through "..", through links and
// directories: each eviction leaves them all on disk and says so.
TEST_F(RegistryFiles, EvictionDeletesOnlyFilesInsideItsDirectories) {
    const std::string sTraces = m_oDir.file("traces");
    const std::string sOutside = m_oDir.file("home");
    Poco::File(sTraces + "/Content_dir").createDirectory();
    Poco::File(sOutside + "/Contents").createDirectories();
    const std::string sThesis = Existing(sOutside + "/Contents/thesis.txt", "thesis");
    const std::string sNotes = Existing(sOutside + "/notes.txt", "notes");
    const std::string sVictim = Existing(sOutside + "/victim.xml", "victim");
    ASSERT_EQ(0, symlink(sVictim.c_str(), (sTraces + "/Content_link.xml").c_str()));
    ASSERT_EQ(0, symlink(sOutside.c_str(), (sTraces + "/Header_home").c_str()));
    const std::string sOwn = Existing(sTraces + "/EngineLog_Content.xml");

    // Eight names against capacity 1 make seven evictions. The first three lie outside by their
    // real path, the fourth reaches outside through a linked directory, and the fifth is a
    // directory: these five stay. The sixth is a link and the seventh a plain file inside, and
    // both are removed.
    const std::vector<std::string> vecNames = {
        sThesis,
        sOutside + "/Contents/../notes.txt",
        sTraces + "/../home/Contents/thesis.txt",
        sTraces + "/Header_home/victim.xml",
        sTraces + "/Content_dir",
        sTraces + "/Content_link.xml",
        sOwn,
        Existing(sTraces + "/newest.xml"),
    };
    std::string sText = "<fifo>";
    for (const std::string& sName : vecNames) {
        sText += Entry(sName, "LOCAL");
    }
    WriteFile(m_sRegistry, sText + "</fifo>");

    // No trace directory is set here, so the directory of the registry file is the one in which
    // deletion is allowed.
    C_TraceFileFifo oFifo(1, &C_TraceManager::DeleteOldFile);
    DiagnosticCapture oCapture;
    EXPECT_TRUE(oFifo.Load(m_sRegistry));

    EXPECT_EQ("thesis", ReadFile(sThesis));
    EXPECT_EQ("notes", ReadFile(sNotes));
    EXPECT_EQ("victim", ReadFile(sVictim));
    EXPECT_TRUE(Poco::File(sTraces + "/Content_dir").isDirectory());
    struct stat oStat {};
    // lstat asks about the link itself: failing here means the link is gone, while the victim's
    // content above shows that its target was not touched.
    EXPECT_NE(0, lstat((sTraces + "/Content_link.xml").c_str(), &oStat))
        << "a link inside is removed as a link";
    EXPECT_FALSE(Exists(sOwn)) << "the trace manager's own file inside is deleted";
    EXPECT_EQ(std::vector<std::string>{vecNames.back()}, Names(oFifo.GetTraceFiles()));

    std::size_t uiLeft = 0;
    for (const std::string& sLine : oCapture.texts("src/C_TraceManager")) {
        if (sLine.find("left in place") != std::string::npos) {
            ++uiLeft;
        }
    }
    EXPECT_EQ(5u, uiLeft) << "one line for each file left in place";
}

TEST_F(RegistryFiles, EvictionOfAPushMayDeleteInTheTraceDirectory) {
    const std::string sLogs = m_oDir.file("logs");
    Poco::File(sLogs).createDirectories();
    const std::string sInTraceDir = Existing(sLogs + "/Wrapper_1.xml");
    const std::string sElsewhere = Existing(m_oDir.file("Wrapper_2.xml"));
    C_TraceFileFifo oFifo(1, &C_TraceManager::DeleteOldFile);
    oFifo.SetTraceDirectory(sLogs);

    oFifo.Push(C_TraceFile(sInTraceDir, "LOCAL"));
    // With capacity 1 this push evicts the first entry, whose file lies in the trace directory and
    // is deleted.
    oFifo.Push(C_TraceFile(sElsewhere, "LOCAL"));
    EXPECT_FALSE(Exists(sInTraceDir));
    oFifo.Push(C_TraceFile("next", "LOCAL"));
    // Its name is of the same kind as the deleted one; what differs is its place, one level above
    // the trace directory.
    EXPECT_TRUE(Exists(sElsewhere));
}

// --- Names of any bytes ------------------------------------------------------------------

TEST_F(RegistryFiles, AnyNameAndStatusLoadBackByteForByte) {
    // The zero byte needs the explicit length of 8, as a plain literal would end after "nul". The
    // texts are used both in file names and as statuses.
    const std::vector<std::string> vecOdd = {
        "Fahrzeug_\xE4\xF6\xFC",        // Latin-1
        "ctl\x01x",                     // a control character
        std::string("nul\0byte", 8),    // a zero byte
        "cr\rlf\n",                     // line ends
        "\xC0\xAF overlong",            // not UTF-8
        "\xED\xA0\x80 surrogate",       // not UTF-8
        "\xEF\xBF\xBE not a character", // U+FFFE
        "\xF0\x9F\x9A\x97 car & <tag>", // UTF-8 beyond the first plane, escaped
    };
    C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
    std::vector<C_TraceFile> vecEntries;
    for (std::size_t uiIndex = 0; uiIndex < vecOdd.size(); ++uiIndex) {
        // The index keeps the names distinct. A path cannot hold a zero byte, so that text is
        // tested as a status alone and its file is called "nul" after the index.
        const std::string sName =
            m_oDir.file("traces/" + std::to_string(uiIndex) + "_" +
                        (vecOdd[uiIndex].find('\0') == std::string::npos ? vecOdd[uiIndex]
                                                                         : std::string("nul")));
        Existing(sName);
        vecEntries.emplace_back(sName, vecOdd[uiIndex]);
        oFifo.Push(vecEntries.back());
    }
    const std::string sPlain = Existing(m_oDir.file("traces/plain.xml"));
    oFifo.Push(C_TraceFile(sPlain, "LOCAL"));
    vecEntries.emplace_back(sPlain, "LOCAL");

    ASSERT_TRUE(oFifo.Save(m_sRegistry));
    const std::string sText = ReadFile(m_sRegistry);
    // XML 1.0 forbids some of these characters, such as 0x01 and the zero byte, even as character
    // references, so escaping alone cannot produce a well-formed file.
    EXPECT_TRUE(IsWellFormedXml(sText)) << sText;
    EXPECT_NE(std::string::npos, sText.find(Entry(sPlain, "LOCAL")))
        << "a plain name keeps the plain format";
    ASSERT_TRUE(oFifo.Load(m_sRegistry));
    ASSERT_EQ(vecEntries.size(), oFifo.GetTraceFiles().size());
    auto itLoaded = oFifo.GetTraceFiles().begin();
    for (const C_TraceFile& oEntry : vecEntries) {
        EXPECT_EQ(oEntry.m_sName, itLoaded->m_sName);
        EXPECT_EQ(oEntry.m_sStatus, itLoaded->m_sStatus);
        ++itLoaded;
    }
}

// --- A killed host, a file that cannot be saved ------------------------------------------

TEST_F(RegistryFiles, AHostKilledAfterATraceKeepsItsEntry) {
    const std::string sTrace = Existing(m_oDir.file("traces/trace.xml"));
    const pid_t iChild = fork();
    ASSERT_NE(-1, iChild);
    if (iChild == 0) {
        TestManager oManager;
        oManager.SetFIFOFileName(m_sRegistry);
        oManager.AddTraceFile(C_TraceFile(sTrace, "LOCAL"));
        oManager.UpdateTraceFileStatus(C_TraceFile(sTrace, "SENT"));
        // No destructor runs after this signal, so what the parent finds must have been written by
        // the calls above and not by a save at destruction.
        raise(SIGKILL);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    ASSERT_TRUE(WIFSIGNALED(iStatus));

    C_TraceFileFifo oFifo(100, &KeepFile);
    EXPECT_TRUE(oFifo.Load(m_sRegistry));
    ASSERT_EQ(1u, oFifo.GetTraceFiles().size());
    EXPECT_EQ("SENT", oFifo.GetTraceFiles().front().m_sStatus);
}

TEST_F(RegistryFiles, AChangeThatCannotBeSavedSaysSoAndIsSavedLater) {
    const std::string sFirst = Existing(m_oDir.file("traces/first.xml"));
    const std::string sSecond = Existing(m_oDir.file("traces/second.xml"));
    C_TraceFileFifo oFifo(100, &KeepFile);
    // The file is missing, so nothing is loaded, but from here on the registry saves its changes
    // to this path.
    oFifo.Load(m_sRegistry);
    // A directory in the place of the file can be neither read nor replaced as one, so the next
    // save fails.
    Poco::File(m_sRegistry).createDirectories();
    DiagnosticCapture oCapture;

    oFifo.Push(C_TraceFile(sFirst, "LOCAL"));
    EXPECT_FALSE(oFifo.IsSaved());
    EXPECT_EQ(std::vector<std::string>{"[C_TraceFileFifo::Save] registry file not saved, it "
                                       "cannot be read[" +
                                       m_sRegistry + "]"},
              oCapture.texts("src/C_TraceManager"));

    Poco::File(m_sRegistry).remove();
    oFifo.Push(C_TraceFile(sSecond, "LOCAL"));
    EXPECT_TRUE(oFifo.IsSaved());
    EXPECT_EQ("<fifo>" + Entry(sFirst, "LOCAL") + Entry(sSecond, "LOCAL") + "</fifo>",
              ReadFile(m_sRegistry))
        << "the change that was not saved is saved with the next one";
}

TEST_F(RegistryFiles, AFullDiskIsReportedAndLeavesThePreviousFile) {
    C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
    oFifo.Load(m_sRegistry);
    for (int iIndex = 0; iIndex < 20; ++iIndex) {
        oFifo.Push(C_TraceFile(Existing(m_oDir.file("traces/t" + std::to_string(iIndex))), "L"));
    }
    const std::string sPrevious = ReadFile(m_sRegistry);
    const pid_t iChild = fork();
    ASSERT_NE(-1, iChild);
    if (iChild == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is the size of the present file, so writing the same entries again would fit,
        // but the text with one more does not.
        const rlimit oLimit{static_cast<rlim_t>(sPrevious.size()),
                            static_cast<rlim_t>(sPrevious.size())};
        setrlimit(RLIMIT_FSIZE, &oLimit);
        // A second entry for the file t0, which exists, so the save would not drop it and has to
        // write a longer text.
        oFifo.Push(C_TraceFile(m_oDir.file("traces/t0"), "one more"));
        _exit(oFifo.IsSaved() ? 1 : 0);
    }
    EXPECT_TRUE(ChildSucceeded(iChild)) << "the save was said to succeed";
    EXPECT_EQ(sPrevious, ReadFile(m_sRegistry));
}

// --- Several processes on one registry file ----------------------------------------------

// Two registries on one file, as two processes hold them: additions, removals and status
// updates of each reach the file without undoing the other's.
TEST_F(RegistryFiles, ChangesOfTwoHoldersMerge) {
    const std::string sA = Existing(m_oDir.file("traces/a.xml"));
    const std::string sB = Existing(m_oDir.file("traces/b.xml"));
    const std::string sC = Existing(m_oDir.file("traces/c.xml"));
    C_TraceFileFifo oFirst(100, &KeepFile);
    C_TraceFileFifo oSecond(100, &KeepFile);
    oFirst.Load(m_sRegistry);
    oSecond.Load(m_sRegistry);

    oFirst.Push(C_TraceFile(sA, "LOCAL"));
    oSecond.Push(C_TraceFile(sB, "LOCAL"));
    // The second holder did not add this entry and can know it from the file alone. The same holds
    // for the first holder's removal of b.xml on the next line.
    EXPECT_TRUE(oSecond.UpdateStatus(C_TraceFile(sA, "SENT")));
    EXPECT_TRUE(oFirst.Remove(sB));
    // Writing this must not bring back b.xml, which the first holder removed after this one had
    // added it.
    oSecond.Push(C_TraceFile(sC, "LOCAL"));
    EXPECT_EQ("<fifo>" + Entry(sA, "SENT") + Entry(sC, "LOCAL") + "</fifo>", ReadFile(m_sRegistry));
    EXPECT_EQ((std::vector<std::string>{sA, sC}), Names(oSecond.GetTraceFiles()));

    // The first holder has made no change since c.xml was added; a save of its own list alone
    // would lose that entry.
    EXPECT_TRUE(oFirst.Save(m_sRegistry));
    EXPECT_EQ("<fifo>" + Entry(sA, "SENT") + Entry(sC, "LOCAL") + "</fifo>", ReadFile(m_sRegistry))
        << "the save at the end merges too";
}

// Processes that save many times each: no entry is lost, and a reader never meets a file that
// is not whole.
// Hosts in different working directories with the relative trace directory "traces" share one
// registry file: each entry names its file wherever the next reader runs, and an older entry
// whose relative name leads nowhere from here is kept, since it cannot be checked from here.
TEST_F(RegistryFiles, HostsInOtherWorkingDirectoriesKeepEachOthersEntries) {
    const std::string sRegistry = m_oDir.file("shared.xml");
    // Loading otherwise drops an entry without a file; this one has a relative name and no file
    // here, and must still be kept.
    WriteFile(sRegistry, "<fifo>" + Entry("traces/older.xml", "LOCAL") + "</fifo>");
    // Runs one host in a child, because the working directory belongs to the whole process and
    // changing it here would affect the tests that follow.
    const auto fnHost = [&](const std::string& i_sHome, const std::string& i_sName) {
        const pid_t iChild = fork();
        if (iChild == 0) {
            Poco::File(m_oDir.file(i_sHome)).createDirectories();
            if (::chdir(m_oDir.file(i_sHome).c_str()) != 0) {
                _exit(2);
            }
            WriteFile("log4cxx.xml",
                      testsupport::TraceConfiguration(m_oDir.file(i_sHome + "/logs")));
            bool bRegistered = false;
            {
                // Declared before the manager, so it is destroyed after it. The block ends before
                // _exit, which runs no destructors, so the manager still gets its save at
                // destruction.
                testsupport::Log4cxxReset oReset;
                TestManager oManager;
                oManager.SetTraceMode(TRACE_STATUS_ON);
                oManager.SetTraceConfigFile("log4cxx.xml");
                oManager.SetTraceFilePath("traces");
                oManager.SetTraceFilenameFormat("%V");
                oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
                oManager.SetFIFOFileName(sRegistry);
                oManager.ActivateTrace("<Start/>");
                // AddTraceFile is not called here: ending the trace is what enters the finished
                // file in the registry.
                oManager.DeactivateTrace("<End/>", "", i_sName, "");
                std::list<C_TraceFile> lstFiles;
                oManager.ListTraceFile(lstFiles);
                bRegistered = !lstFiles.empty();
            }
            _exit(bRegistered ? 0 : 1);
        }
        return ChildSucceeded(iChild);
    };
    // The hosts run one after the other, so the second meets the file that the first left and has
    // to keep its entry.
    ASSERT_TRUE(fnHost("a", "A"));
    ASSERT_TRUE(fnHost("b", "B"));
    ASSERT_TRUE(Exists(m_oDir.file("a/traces/A.xml")));

    C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
    ASSERT_TRUE(oFifo.Load(sRegistry));
    // Both hosts gave the same relative directory, yet their entries hold full paths; otherwise
    // neither could be found from another working directory. The older relative entry comes back
    // as it was written.
    EXPECT_EQ((std::vector<std::string>{"traces/older.xml", m_oDir.file("a/traces/A.xml"),
                                        m_oDir.file("b/traces/B.xml")}),
              Names(oFifo.GetTraceFiles()));
}

// What stands beside the registry file: nothing, or a directory or a pipe where an older version
// kept its lock file.
class RegistryBeside : public RegistryFiles, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Planted, RegistryBeside,
                         ::testing::Values("nothing", "directory", "pipe"));

TEST_P(RegistryBeside, SeveralProcessesLoseNoEntryAndNeverTearTheFile) {
    const std::string sPlanted = GetParam();
    if (sPlanted == "directory") {
        ASSERT_EQ(0, ::mkdir((m_sRegistry + ".lock").c_str(), 0700));
    } else if (sPlanted == "pipe") {
        // Opening a pipe in one direction waits until the other end is opened, so a save that
        // opened this name could hang.
        ASSERT_EQ(0, ::mkfifo((m_sRegistry + ".lock").c_str(), 0600));
    }
    constexpr int kProcesses = 4;
    constexpr int kEntries = 60;
    std::set<std::string> setExpected;
    for (int iProcess = 0; iProcess < kProcesses; ++iProcess) {
        for (int iEntry = 0; iEntry < kEntries; ++iEntry) {
            // Created before the children start, because a save drops entries whose file is
            // missing. The set expects 4 times 60, that is 240 names.
            setExpected.insert(Existing(
                m_oDir.file("traces/p" + std::to_string(iProcess) + "_" + std::to_string(iEntry))));
        }
    }
    std::vector<pid_t> vecChildren;
    for (int iProcess = 0; iProcess < kProcesses; ++iProcess) {
        const pid_t iChild = fork();
        ASSERT_NE(-1, iChild);
        if (iChild == 0) {
            // Made after the fork, so each child has a registry of its own and they meet in the
            // file. Each makes 120 changes, a push and an update for each of 60 entries.
            C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
            oFifo.Load(m_sRegistry);
            bool bSaved = true;
            for (int iEntry = 0; iEntry < kEntries; ++iEntry) {
                const std::string sName = m_oDir.file("traces/p" + std::to_string(iProcess) + "_" +
                                                      std::to_string(iEntry));
                oFifo.Push(C_TraceFile(sName, "LOCAL"));
                oFifo.UpdateStatus(C_TraceFile(sName, "DONE"));
                // Once false it stays false. It is asked after the pair of changes, so it reports
                // the state after the update.
                bSaved = bSaved && oFifo.IsSaved();
            }
            _exit(bSaved ? 0 : 1);
        }
        vecChildren.push_back(iChild);
    }
    int iTorn = 0;
    int iReads = 0;
    // Reads as long as a child is running and once more after the last has ended.
    for (bool bRunning = true; bRunning; ++iReads) {
        bRunning = false;
        for (const pid_t iChild : vecChildren) {
            // WNOHANG gives 0 for a child still running. WNOWAIT leaves an ended child unreaped,
            // so that ChildSucceeded can still collect its exit code below.
            bRunning = bRunning || waitpid(iChild, nullptr, WNOHANG | WNOWAIT) == 0;
        }
        std::vector<C_TraceFile> vecEntries;
        // The file does not exist before the first save, which is no torn read.
        if (Exists(m_sRegistry) &&
            !tracemanager::registry::ParseRegistryText(ReadFile(m_sRegistry), vecEntries)) {
            ++iTorn;
        }
    }
    for (const pid_t iChild : vecChildren) {
        EXPECT_TRUE(ChildSucceeded(iChild));
    }
    EXPECT_EQ(0, iTorn) << "of " << iReads << " reads";

    C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
    ASSERT_TRUE(oFifo.Load(m_sRegistry));
    // A multiset keeps repeated names, so an entry written twice fails the comparison as well as a
    // lost one.
    std::multiset<std::string> setLoaded;
    for (const C_TraceFile& oTraceFile : oFifo.GetTraceFiles()) {
        setLoaded.insert(oTraceFile.m_sName);
        // A LOCAL here could mean that another process had written back an older state of the
        // entry.
        EXPECT_EQ("DONE", oTraceFile.m_sStatus);
    }
    EXPECT_EQ(std::multiset<std::string>(setExpected.begin(), setExpected.end()), setLoaded);
}

} // namespace
