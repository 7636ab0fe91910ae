// The registry of finished trace files: eviction, lookups, the registry file and the manager's
// registry operations.
#include "TestSupport.h"

#include "registry/C_TraceFileFifo.h"

#include <Poco/File.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::Exists;
using testsupport::HoldsTemporaryFile;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestManager;
using testsupport::WriteFile;

namespace {

// What the registry handed to its eviction operation, and what that operation answers.
std::vector<std::string> g_vecEvicted;
bool g_bEvictionAnswer = true;

// Notes the name in call order and touches no file, so tests can push names with nothing behind
// them on disk and compare the whole sequence of evictions at once.
bool RecordEviction(const std::string& i_sFileName) {
    g_vecEvicted.push_back(i_sFileName);
    return g_bEvictionAnswer;
}

std::string Name(int i_iIndex) {
    return "trace_" + std::to_string(i_iIndex) + ".xml";
}

std::vector<std::string> Names(const std::list<C_TraceFile>& i_lstTraceFiles) {
    std::vector<std::string> vecNames;
    for (const C_TraceFile& oTraceFile : i_lstTraceFiles) {
        vecNames.push_back(oTraceFile.m_sName);
    }
    return vecNames;
}

/// A temporary file of a registry save is left in the directory.
std::string Entry(const std::string& i_sName, const std::string& i_sStatus) {
    // The texts go in unescaped, so this suits names and statuses without markup characters. The
    // result also serves as the exact text expected from a save, which is why element order and
    // the absence of blanks matter.
    return "<file><name>" + i_sName + "</name><status>" + i_sStatus + "</status></file>";
}

class Registry : public ::testing::Test {
protected:
    // The globals outlive a test while the fixture is built anew for each one, so they are reset
    // here; otherwise one test's evictions or false answer would leak into the next.
    Registry() : m_oFifo(100, &RecordEviction) {
        g_vecEvicted.clear();
        g_bEvictionAnswer = true;
    }

    /// A file on disk inside the test's directory.
    std::string Existing(const std::string& i_sName) {
        const std::string sPath = m_oDir.file(i_sName);
        // The fixed content lets a test prove that a file was not written to, as the link test
        // does with its two victims.
        WriteFile(sPath, "<trace/>");
        return sPath;
    }

    // Pushes trace_0.xml first, so index 0 is the oldest entry and the first to be evicted. No
    // files are created.
    void PushNames(int i_iCount) {
        for (int iIndex = 0; iIndex < i_iCount; ++iIndex) {
            m_oFifo.Push(C_TraceFile(Name(iIndex), "LOCAL"));
        }
    }

    // The leading colons are needed: inside the class the plain name finds this member without
    // parameters, which hides the free function.
    std::vector<std::string> Names() const { return ::Names(m_oFifo.GetTraceFiles()); }

    TempDir m_oDir;
    C_TraceFileFifo m_oFifo;
};

// --- Push and eviction -------------------------------------------------------------------

TEST_F(Registry, PushAnswersTheEvictionsAnswer) {
    m_oFifo.SetMaxSize(2);
    g_bEvictionAnswer = false;
    EXPECT_TRUE(m_oFifo.Push(C_TraceFile("a", "LOCAL"))) << "no eviction made";
    EXPECT_TRUE(m_oFifo.Push(C_TraceFile("b", "LOCAL")));
    // Capacity 2 took "a" and "b" without an eviction, so the false answer first shows here, where
    // "a" has to go.
    EXPECT_FALSE(m_oFifo.Push(C_TraceFile("c", "LOCAL")));
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), Names()) << "a failed eviction still evicts";
}

// One push into a registry that already holds entries: the state before it, the names evicted,
// oldest first, and the names left.
struct CapacityCase {
    const char* pszLabel;
    int iEntries;
    std::uint32_t uiCapacity;
    std::vector<std::string> vecEvicted;
    std::vector<std::string> vecAfter; // the new entry is "new"
};

void PrintTo(const CapacityCase& i_oCase, std::ostream* o_pStream) {
    *o_pStream << i_oCase.pszLabel;
}

class RegistryCapacity : public Registry, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(RegistryCapacity, PushEvictsDownToOneBelowTheCapacity) {
    const CapacityCase& oCase = GetParam();
    PushNames(oCase.iEntries);
    // Set after the filling, so that the count can exceed the capacity. With 4 entries and
    // capacity 2, three are evicted to leave one, and the new entry makes two.
    m_oFifo.SetMaxSize(oCase.uiCapacity);

    // True also at capacity 0, where the new entry is not kept: the answer speaks of evictions
    // that failed, not of whether the entry is listed.
    EXPECT_TRUE(m_oFifo.Push(C_TraceFile("new", "LOCAL")));
    EXPECT_EQ(oCase.vecEvicted, g_vecEvicted);
    EXPECT_EQ(oCase.vecAfter, Names());
}

// At capacity 0 the three old entries are evicted, but "new" is neither listed nor handed to the
// eviction operation. The labels become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCapacity,
    ::testing::Values(
        CapacityCase{"LoweredBelowTheCount", 4, 2, {Name(0), Name(1), Name(2)}, {Name(3), "new"}},
        CapacityCase{"Full", 3, 3, {Name(0)}, {Name(1), Name(2), "new"}},
        CapacityCase{"Room", 3, 4, {}, {Name(0), Name(1), Name(2), "new"}},
        CapacityCase{"ZeroEvictsAll", 3, 0, {Name(0), Name(1), Name(2)}, {}},
        CapacityCase{"ZeroAndEmpty", 0, 0, {}, {}},
        CapacityCase{"Unbounded", 3, C_TraceManager::INF, {}, {Name(0), Name(1), Name(2), "new"}}),
    [](const ::testing::TestParamInfo<CapacityCase>& i_oInfo) { return i_oInfo.param.pszLabel; });

TEST_F(Registry, UnboundedCapacityNeverEvicts) {
    m_oFifo.SetMaxSize(C_TraceManager::INF);
    // Under the fixture's capacity of 100 the same pushes would evict 900 entries.
    PushNames(1000);
    EXPECT_TRUE(g_vecEvicted.empty());
    EXPECT_EQ(1000u, m_oFifo.GetTraceFiles().size());
}

// --- Lookups by name ---------------------------------------------------------------------

TEST_F(Registry, DuplicateNamesAreKeptAndLookupsTouchTheOldestOnly) {
    m_oFifo.Push(C_TraceFile("a", "first"));
    m_oFifo.Push(C_TraceFile("b", "LOCAL"));
    m_oFifo.Push(C_TraceFile("a", "second"));

    // The argument is matched by its name and supplies the new status. Two entries match, told
    // apart by their first statuses, and the older one takes it.
    EXPECT_TRUE(m_oFifo.UpdateStatus(C_TraceFile("a", "UPLOADED")));
    EXPECT_EQ("UPLOADED", m_oFifo.GetTraceFiles().front().m_sStatus);
    EXPECT_EQ("second", m_oFifo.GetTraceFiles().back().m_sStatus);

    EXPECT_TRUE(m_oFifo.Remove("a"));
    // Exactly one call, although two entries carry the name; the younger one stays and would need
    // a second Remove.
    EXPECT_EQ(std::vector<std::string>{"a"}, g_vecEvicted);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Names());
    EXPECT_EQ("second", m_oFifo.GetTraceFiles().back().m_sStatus);
}

TEST_F(Registry, UnknownNamesAreNotFound) {
    m_oFifo.Push(C_TraceFile("a", "LOCAL"));
    EXPECT_FALSE(m_oFifo.Remove("A")) << "names compare case-sensitively";
    EXPECT_FALSE(m_oFifo.UpdateStatus(C_TraceFile("a ", "X")));
    EXPECT_TRUE(g_vecEvicted.empty());
    EXPECT_EQ("LOCAL", m_oFifo.GetTraceFiles().front().m_sStatus);
}

TEST_F(Registry, RemoveAnswersTheEvictionsAnswer) {
    m_oFifo.Push(C_TraceFile("a", "LOCAL"));
    g_bEvictionAnswer = false;
    // False has two meanings: no such name, or the name was removed and its eviction failed. Here
    // the entry is gone in spite of the answer.
    EXPECT_FALSE(m_oFifo.Remove("a"));
    EXPECT_TRUE(m_oFifo.GetTraceFiles().empty());
}

// --- Load --------------------------------------------------------------------------------

TEST_F(Registry, LoadEvictsTheSurplusAndSkipsMissingFiles) {
    std::string sContent = "<fifo>";
    std::vector<std::string> vecNames;
    // 105 entries against capacity 100 give a surplus of 5, taken from the oldest end. The surplus
    // is counted before missing files are skipped: the other way round 98 would remain and nothing
    // would be evicted.
    for (int iIndex = 0; iIndex < 105; ++iIndex) {
        // The surplus and two later entries have no file on disk.
        const bool bMissing = iIndex < 5 || iIndex == 50 || iIndex == 104;
        vecNames.push_back(bMissing ? m_oDir.file(Name(iIndex)) : Existing(Name(iIndex)));
        sContent += Entry(vecNames.back(), "S" + std::to_string(iIndex));
    }
    const std::string sRegistry = m_oDir.file("registry.xml");
    WriteFile(sRegistry, sContent + "</fifo>");
    // Load must drop this entry without evicting it; the checks below leave no room for it in
    // either list.
    m_oFifo.Push(C_TraceFile("before", "LOCAL"));

    EXPECT_TRUE(m_oFifo.Load(sRegistry));
    // Indexes 50 and 104 do not appear here: a later entry whose file is missing is dropped
    // without a call to the eviction operation.
    EXPECT_EQ(std::vector<std::string>(vecNames.begin(), vecNames.begin() + 5), g_vecEvicted);
    // 105 less the surplus of 5 less the two missing later entries gives 98. The assertion also
    // keeps the index below from running past the vector.
    ASSERT_EQ(98u, m_oFifo.GetTraceFiles().size());
    std::size_t uiExpected = 5;
    for (const C_TraceFile& oTraceFile : m_oFifo.GetTraceFiles()) {
        // The loop walks the expected indexes 5 to 49 and 51 to 103, which are 45 and 53 entries.
        // Index 104 needs no test, since the list ends before it.
        if (uiExpected == 50) {
            ++uiExpected;
        }
        EXPECT_EQ(vecNames[uiExpected], oTraceFile.m_sName);
        EXPECT_EQ("S" + std::to_string(uiExpected), oTraceFile.m_sStatus);
        ++uiExpected;
    }
}

TEST_F(Registry, LoadReadsEveryChildOfTheRootInDocumentOrder) {
    // Repeated and differing element names, indentation and line breaks, another root name.
    const std::string sA = Existing("a.xml"), sB = Existing("b.xml"), sC = Existing("c.xml"),
                      sD = Existing("d.xml");
    const std::string sRegistry = m_oDir.file("registry.xml");
    // The second entry uses another element name and puts its status before its name, so the parts
    // must be found by element name and not by position.
    WriteFile(sRegistry, "<registry>\n  " + Entry(sA, "1") +
                             "\n  <entry>\n    <status>2</status>\n" + "    <name>" + sB +
                             "</name>\n  </entry>\n  " + Entry(sC, "3") + "\n  " + Entry(sD, "4") +
                             "\n</registry>\n");

    EXPECT_TRUE(m_oFifo.Load(sRegistry));
    EXPECT_EQ((std::vector<std::string>{sA, sB, sC, sD}), Names());
    std::vector<std::string> vecStatuses;
    for (const C_TraceFile& oTraceFile : m_oFifo.GetTraceFiles()) {
        vecStatuses.push_back(oTraceFile.m_sStatus);
    }
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), vecStatuses);
}

TEST_F(Registry, EmptyRootLoadsAnEmptyRegistry) {
    const std::string sRegistry = m_oDir.file("registry.xml");
    WriteFile(sRegistry, "<fifo></fifo>");
    m_oFifo.Push(C_TraceFile("before", "LOCAL"));
    // A root without children is a valid registry of no entries and answers true, unlike the
    // zero-length file among the unreadable cases.
    EXPECT_TRUE(m_oFifo.Load(sRegistry));
    EXPECT_TRUE(m_oFifo.GetTraceFiles().empty());
    EXPECT_TRUE(g_vecEvicted.empty());
}

// A registry file that Load cannot accept as a whole, with the number of entries it still yields.
// In the content, FILE is replaced by the path of a file that exists, since an entry with a
// missing file would be dropped for that reason instead.
struct UnreadableCase {
    const char* pszLabel;
    const char* pszContent; // nullptr: no file at all
    std::size_t uiKept;     // entries that can still be read
};

void PrintTo(const UnreadableCase& i_oCase, std::ostream* o_pStream) {
    *o_pStream << i_oCase.pszLabel;
}

class RegistryUnreadable : public Registry, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(RegistryUnreadable, LoadAnswersFalseAndKeepsEveryEntryThatCanBeRead) {
    const std::string sFile = Existing("trace.xml");
    const std::string sRegistry = m_oDir.file("registry.xml");
    if (GetParam().pszContent != nullptr) {
        std::string sContent = GetParam().pszContent;
        const std::string sMarker = "FILE";
        // Each search starts again at the beginning, so the path put in must not contain the
        // marker itself; otherwise the loop would not end.
        for (auto uiAt = sContent.find(sMarker); uiAt != std::string::npos;
             uiAt = sContent.find(sMarker)) {
            sContent.replace(uiAt, sMarker.size(), sFile);
        }
        WriteFile(sRegistry, sContent);
    }
    m_oFifo.Push(C_TraceFile("before", "LOCAL"));

    // False reports that something could not be read, not that nothing was loaded: entries may be
    // in the list afterwards.
    EXPECT_FALSE(m_oFifo.Load(sRegistry));
    EXPECT_EQ(GetParam().uiKept, m_oFifo.GetTraceFiles().size());
    for (const C_TraceFile& oTraceFile : m_oFifo.GetTraceFiles()) {
        EXPECT_EQ(sFile, oTraceFile.m_sName);
        EXPECT_EQ("LOCAL", oTraceFile.m_sStatus);
    }
    EXPECT_TRUE(g_vecEvicted.empty()) << "Clear evicts nothing";
}

// Damage costs the entry it sits in, and reading goes on behind it. In TornBySecondWriter the
// entry cut off inside its name is lost, the whole ones before and after it count, and the
// fragments behind the root add nothing, which gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryUnreadable,
    ::testing::Values(
        UnreadableCase{"Missing", nullptr, 0}, UnreadableCase{"Empty", "", 0},
        UnreadableCase{"Truncated",
                       "<fifo><file><name>FILE</name><status>LOCAL</status></file><file><na", 1},
        UnreadableCase{"Malformed", "<fifo><file><name>FILE</name><status>LOCAL</stat></file>", 0},
        UnreadableCase{"BareAmpersand",
                       "<fifo><file><name>FILE&x</name><status>LOCAL</status></file></fifo>", 0},
        UnreadableCase{"EntryWithoutStatus",
                       "<fifo><file><name>FILE</name><status>LOCAL</status></file>"
                       "<file><name>FILE</name></file></fifo>",
                       1},
        UnreadableCase{"EntryWithoutName", "<fifo><file><status>LOCAL</status></file></fifo>", 0},
        // Two saves that tore each other: fragments after the end, an entry cut in two.
        UnreadableCase{"TornBySecondWriter",
                       "<fifo><file><name>FILE</name><status>LOCAL</status></file><file><name>FI"
                       "<file><name>FILE</name><status>LOCAL</status></file></fifo>"
                       "status>LOCAL</status></file></fifo>",
                       2},
        UnreadableCase{"DamagedEntryBetweenGoodOnes",
                       "<fifo><file><name>FILE</name><status>LOCAL</status></file>"
                       "<file><name>FILE</name><status>LOCAL</stat></file>"
                       "<file><name>FILE</name><status>LOCAL</status></file></fifo>",
                       2},
        // Written raw by an older version: a Latin-1 byte is not UTF-8.
        UnreadableCase{"RawLatin1Entry",
                       "<fifo><file><name>FILE\xE9</name><status>LOCAL</status></file>"
                       "<file><name>FILE</name><status>LOCAL</status></file></fifo>",
                       1},
        UnreadableCase{"BadBase64",
                       "<fifo><file><name encoding=\"base64\">!!!</name><status>LOCAL</status>"
                       "</file><file><name>FILE</name><status>LOCAL</status></file></fifo>",
                       1},
        // No entity a registry file declares is ever expanded.
        UnreadableCase{"DocumentType",
                       "<!DOCTYPE fifo [<!ENTITY e \"FILE\">]><fifo><file><name>&e;</name>"
                       "<status>LOCAL</status></file><file><name>FILE</name><status>LOCAL"
                       "</status></file></fifo>",
                       1}),
    [](const ::testing::TestParamInfo<UnreadableCase>& i_oInfo) { return i_oInfo.param.pszLabel; });

TEST_F(Registry, ADamagedFileEvictsTheSurplusOfWhatCanBeRead) {
    const std::string sRegistry = m_oDir.file("registry.xml");
    const std::string sB = Existing("b.xml");
    // The third entry has no status and makes the load answer false. The surplus is taken from the
    // two readable ones: with capacity 1, a.xml goes, although it has no file on disk.
    WriteFile(sRegistry, "<fifo>" + Entry(m_oDir.file("a.xml"), "LOCAL") + Entry(sB, "LOCAL") +
                             "<file><name>c</name></file></fifo>");
    m_oFifo.SetMaxSize(1);
    EXPECT_FALSE(m_oFifo.Load(sRegistry));
    EXPECT_EQ(std::vector<std::string>{m_oDir.file("a.xml")}, g_vecEvicted);
    EXPECT_EQ(std::vector<std::string>{sB}, Names());
    EXPECT_EQ("<fifo>" + Entry(sB, "LOCAL") + "</fifo>", ReadFile(sRegistry))
        << "the evicted entry leaves the file at once";
}

// --- Save --------------------------------------------------------------------------------

TEST_F(Registry, SaveWritesTheEntriesWhoseFilesExistThenClears) {
    const std::string sFirst = Existing("first.xml"), sLast = Existing("last.xml");
    m_oFifo.Push(C_TraceFile(sFirst, "LOCAL"));
    m_oFifo.Push(C_TraceFile(m_oDir.file("gone.xml"), "LOCAL"));
    m_oFifo.Push(C_TraceFile(sLast, "UPLOADED"));
    const std::string sRegistry = m_oDir.file("registry.xml");

    EXPECT_TRUE(m_oFifo.Save(sRegistry));
    EXPECT_EQ("<fifo>" + Entry(sFirst, "LOCAL") + Entry(sLast, "UPLOADED") + "</fifo>",
              ReadFile(sRegistry));
    EXPECT_TRUE(m_oFifo.GetTraceFiles().empty());
    EXPECT_TRUE(g_vecEvicted.empty());
    EXPECT_EQ((std::vector<std::string>{"first.xml", "last.xml", "registry.xml"}),
              ListDir(m_oDir.path()))
        << "no temporary file is left behind";

    // The first save emptied the list, so this one writes a root without entries. The two entries
    // in the file are not carried over; this registry has not loaded it.
    EXPECT_TRUE(m_oFifo.Save(sRegistry));
    EXPECT_EQ("<fifo></fifo>", ReadFile(sRegistry)) << "an empty registry replaces the file";
}

TEST_F(Registry, SavedNamesAndStatusesLoadBackUnchanged) {
    // These texts would be changed by careless writing or parsing: markup characters, blanks at
    // the ends, text that looks like an escape, and line ends, which an XML parser turns into
    // plain line feeds when they stand unescaped. The files are created because a save drops
    // entries without one. The last status is empty, which counts as a status and not as a missing
    // one.
    const std::vector<C_TraceFile> vecEntries = {
        C_TraceFile(Existing("R&D <bench> \"3\".xml"), "a & b < c > d \"e\" 'f'"),
        C_TraceFile(Existing("Fahrzeug_Prüfstand_äöü_€.xml"), "prêt à télécharger"),
        C_TraceFile(Existing("  blank ends .xml"), "  padded  "),
        C_TraceFile(Existing("${file.name}.xml"), " "),
        C_TraceFile(Existing("&amp;.xml"), "line\nbreak\r\nand\ttab\r"),
        C_TraceFile(Existing("]]>.xml"), ""),
    };
    for (const C_TraceFile& oEntry : vecEntries) {
        m_oFifo.Push(oEntry);
    }
    const std::string sRegistry = m_oDir.file("registry.xml");

    ASSERT_TRUE(m_oFifo.Save(sRegistry));
    // Apostrophes are written as they are, while the other four markup characters are escaped.
    EXPECT_NE(std::string::npos, ReadFile(sRegistry).find(
                                     "<status>a &amp; b &lt; c &gt; d &quot;e&quot; 'f'</status>"));
    ASSERT_TRUE(m_oFifo.Load(sRegistry));

    // Stops the test on a wrong count, since the loop advances the iterator once per expected
    // entry without checking for the end.
    ASSERT_EQ(vecEntries.size(), m_oFifo.GetTraceFiles().size());
    auto itLoaded = m_oFifo.GetTraceFiles().begin();
    for (const C_TraceFile& oEntry : vecEntries) {
        EXPECT_EQ(oEntry.m_sName, itLoaded->m_sName);
        EXPECT_EQ(oEntry.m_sStatus, itLoaded->m_sStatus);
        ++itLoaded;
    }
}

TEST_F(Registry, SaveThatCannotCreateItsFileAnswersFalseAndClears) {
    const std::string sPlain = Existing("plain");
    m_oFifo.Push(C_TraceFile(Existing("trace.xml"), "LOCAL"));
    // A path below a regular file cannot be created by any user, so the failure does not depend on
    // permissions, which would not hold back root.
    EXPECT_FALSE(m_oFifo.Save(sPlain + "/registry.xml"));
    // The list is cleared after a failed save as well, so calling Save again would not bring the
    // entries back.
    EXPECT_TRUE(m_oFifo.GetTraceFiles().empty());
}

// Links planted at the registry's name and at the temporary name that saves once used: the save
// replaces the registry's link and writes into no link's target.
TEST_F(Registry, SaveNeverWritesThroughALink) {
    const std::string sVictim = Existing("victim.txt");
    const std::string sOtherVictim = Existing("other_victim.txt");
    const std::string sRegistry = m_oDir.file("registry.xml");
    ASSERT_EQ(0, symlink(sVictim.c_str(), sRegistry.c_str()));
    ASSERT_EQ(0, symlink(sOtherVictim.c_str(), (sRegistry + ".tmp").c_str()));
    const std::string sTrace = Existing("trace.xml");
    m_oFifo.Push(C_TraceFile(sTrace, "LOCAL"));

    EXPECT_TRUE(m_oFifo.Save(sRegistry));
    EXPECT_EQ("<trace/>", ReadFile(sVictim));
    EXPECT_EQ("<trace/>", ReadFile(sOtherVictim));
    struct stat oStat {};
    // lstat looks at the name itself; stat would follow a remaining link and report the regular
    // file behind it.
    ASSERT_EQ(0, lstat(sRegistry.c_str(), &oStat));
    EXPECT_TRUE(S_ISREG(oStat.st_mode)) << "the link was replaced by the registry file";
    EXPECT_EQ("<fifo>" + Entry(sTrace, "LOCAL") + "</fifo>", ReadFile(sRegistry));
}

TEST_F(Registry, SaveInterruptedByAFullDiskLeavesThePreviousFileAsItWas) {
    const std::string sRegistry = m_oDir.file("registry.xml");
    const std::string sPrevious = "<fifo>" + Entry("previous.xml", "LOCAL") + "</fifo>";
    WriteFile(sRegistry, sPrevious);
    m_oFifo.SetMaxSize(C_TraceManager::INF);
    // The markup and status of an entry take 48 bytes, so 50 entries need more than 2400, far
    // above the limit of 100 set below.
    for (int iIndex = 0; iIndex < 50; ++iIndex) {
        m_oFifo.Push(C_TraceFile(Existing(Name(iIndex)), "LOCAL"));
    }

    // A file size limit makes the writes fail part way, as a full disk does. The limit
    // holds for the whole process, so the save runs in a child of its own.
    const pid_t iChild = fork();
    ASSERT_NE(-1, iChild);
    if (iChild == 0) {
        // By default this signal ends the process. Ignored, it lets the write return an error that
        // the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit oLimit{100, 100};
        setrlimit(RLIMIT_FSIZE, &oLimit);
        const bool bSaved = m_oFifo.Save(sRegistry);
        // _exit leaves out destructors and exit handlers, which belong to the parent's test run.
        // Assertions in the child would not reach the parent either, so both checks travel in the
        // exit code.
        _exit(!bSaved && m_oFifo.GetTraceFiles().empty() ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(0, WEXITSTATUS(iStatus)) << "the save answered true or kept entries";
    EXPECT_EQ(sPrevious, ReadFile(sRegistry));
    EXPECT_FALSE(HoldsTemporaryFile(m_oDir.path()));
}

TEST_F(Registry, SaveOverADirectoryFailsAndRemovesItsTemporaryFile) {
    const std::string sRegistry = m_oDir.file("registry");
    // A file cannot be renamed over a directory, and the inner directory keeps this one from being
    // removed as an empty one.
    Poco::File(sRegistry + "/inside").createDirectories();
    m_oFifo.Push(C_TraceFile(Existing("trace.xml"), "LOCAL"));

    EXPECT_FALSE(m_oFifo.Save(sRegistry));
    EXPECT_TRUE(Poco::File(sRegistry + "/inside").isDirectory());
    EXPECT_FALSE(HoldsTemporaryFile(m_oDir.path()));
}

// --- The manager's registry operations ---------------------------------------------------

class ManagerRegistry : public ::testing::Test {
protected:
    std::string Existing(const std::string& i_sName) {
        const std::string sPath = m_oDir.file(i_sName);
        WriteFile(sPath, "<trace/>");
        return sPath;
    }

    std::vector<std::string> Listed(const C_TraceManager& i_oManager) {
        std::list<C_TraceFile> lstTraceFiles;
        EXPECT_TRUE(i_oManager.ListTraceFile(lstTraceFiles));
        return Names(lstTraceFiles);
    }

    TempDir m_oDir;
};

TEST_F(ManagerRegistry, FileBeyondDefaultCapacityEvictsTheOldest) {
    TestManager oManager;
    for (int iIndex = 0; iIndex < 100; ++iIndex) {
        oManager.AddTraceFile(C_TraceFile(Name(iIndex), "LOCAL"));
    }
    // Started after the filling, so that it holds the messages of the next call alone.
    DiagnosticCapture oCapture;

    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile(Name(100), "LOCAL")));
    EXPECT_EQ(std::vector<std::string>{"[C_TraceManager::DeleteOldFile] for i_sFileName[" +
                                       Name(0) + "]"},
              oCapture.texts("src/C_TraceManager"));
    const std::vector<std::string> vecListed = Listed(oManager);
    ASSERT_EQ(100u, vecListed.size());
    EXPECT_EQ(Name(1), vecListed.front());
    EXPECT_EQ(Name(100), vecListed.back());
}

TEST_F(ManagerRegistry, ListReplacesTheCallersList) {
    TestManager oManager;
    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile("a", "LOCAL")));
    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile("b", "SENT")));

    std::list<C_TraceFile> lstTraceFiles{C_TraceFile("stale", "LOCAL")};
    EXPECT_TRUE(oManager.ListTraceFile(lstTraceFiles));
    ASSERT_EQ((std::vector<std::string>{"a", "b"}), Names(lstTraceFiles));
    EXPECT_EQ("SENT", lstTraceFiles.back().m_sStatus);
}

TEST_F(ManagerRegistry, EvictionDeletesOnlyMarkedFiles) {
    TestManager oManager;
    oManager.SetTraceFilePath(m_oDir.path() + "/");
    // With capacity 1 each further add evicts the entry before it: the second add evicts sMarked,
    // the third sFinished. Both files lie in the trace directory, so their names make the
    // difference.
    oManager.SetNbTraceFiles(1);
    const std::string sMarked = Existing("EngineLog_Content.xml");
    const std::string sFinished = Existing("Brand_Vehicle_2024.xml");
    DiagnosticCapture oCapture;

    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile(sMarked, "LOCAL")));
    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile(sFinished, "LOCAL")));
    EXPECT_FALSE(Exists(sMarked));
    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile("next", "LOCAL")));
    EXPECT_TRUE(Exists(sFinished)) << "a finished file without a marking word stays on disk";
    EXPECT_EQ(std::vector<std::string>{"next"}, Listed(oManager));
    EXPECT_EQ((std::vector<std::string>{
                  "[C_TraceManager::DeleteOldFile] for i_sFileName[" + sMarked + "]",
                  "[C_TraceManager::DeleteOldFile] for i_sFileName[" + sFinished + "]"}),
              oCapture.texts("src/C_TraceManager"));
}

TEST_F(ManagerRegistry, AddAndDeleteAnswerTrueWhateverTheEviction) {
    TestManager oManager;
    oManager.SetNbTraceFiles(1);
    // Marked but missing: the deletion fails.
    const std::string sMissing = m_oDir.file("Header_missing.xml");
    oManager.AddTraceFile(C_TraceFile(sMissing, "LOCAL"));
    // Push and Remove of the registry hand on the eviction's answer, but the manager does not: its
    // true does not tell that a file was deleted.
    EXPECT_TRUE(oManager.AddTraceFile(C_TraceFile(m_oDir.file("Wrapper_missing.xml"), "LOCAL")));
    EXPECT_TRUE(oManager.DeleteTraceFile(m_oDir.file("Wrapper_missing.xml")));
    EXPECT_TRUE(Listed(oManager).empty());
}

TEST_F(ManagerRegistry, DeleteAndUpdateOfUnknownNames) {
    TestManager oManager;
    oManager.AddTraceFile(C_TraceFile("a", "LOCAL"));
    DiagnosticCapture oCapture;
    // Deleting an unknown name counts as success, while updating one does not.
    EXPECT_TRUE(oManager.DeleteTraceFile("unknown"));
    EXPECT_TRUE(oCapture.lines().empty()) << "no eviction operation called";
    EXPECT_FALSE(oManager.UpdateTraceFileStatus(C_TraceFile("unknown", "SENT")));
    EXPECT_TRUE(oManager.UpdateTraceFileStatus(C_TraceFile("a", "SENT")));
    std::list<C_TraceFile> lstTraceFiles;
    oManager.ListTraceFile(lstTraceFiles);
    EXPECT_EQ("SENT", lstTraceFiles.front().m_sStatus);
}

TEST_F(ManagerRegistry, DeleteRemovesTheMarkedFile) {
    TestManager oManager;
    oManager.SetTraceFilePath(m_oDir.path() + "/");
    const std::string sMarked = Existing("EngineLog_Wrapper.xml");
    oManager.AddTraceFile(C_TraceFile(sMarked, "LOCAL"));
    // The explicit delete goes through the same eviction operation as a full registry, so it is
    // the marked name that lets the file leave the disk.
    EXPECT_TRUE(oManager.DeleteTraceFile(sMarked));
    EXPECT_FALSE(Exists(sMarked));
    EXPECT_TRUE(Listed(oManager).empty());
}

TEST_F(ManagerRegistry, OperationsWithoutARegistryAnswerFalse) {
    TestManager oManager;
    oManager.m_pTraceFileFifo.reset();
    std::list<C_TraceFile> lstTraceFiles;
    EXPECT_FALSE(oManager.ListTraceFile(lstTraceFiles));
    EXPECT_FALSE(oManager.AddTraceFile(C_TraceFile("a", "LOCAL")));
    EXPECT_FALSE(oManager.DeleteTraceFile("a"));
    EXPECT_FALSE(oManager.UpdateTraceFileStatus(C_TraceFile("a", "LOCAL")));
    // No expectation follows: this call and the manager's destruction merely have to get by
    // without a registry.
    oManager.SetFIFOFileName(m_oDir.file("registry.xml"));
}

TEST_F(ManagerRegistry, EveryChangeIsSavedAtOnceAndAgainAtDestruction) {
    const std::string sRegistry = m_oDir.file("registry.xml");
    const std::string sLoaded = Existing("loaded.xml"), sAdded = Existing("added.xml");
    WriteFile(sRegistry, "<fifo>" + Entry(sLoaded, "SENT") + "</fifo>");
    {
        TestManager oManager;
        // Added before a registry file is named, so there is nowhere to save it, and the load that
        // follows drops it.
        oManager.AddTraceFile(C_TraceFile("lost", "LOCAL"));
        oManager.SetFIFOFileName(sRegistry);
        EXPECT_EQ(sRegistry, oManager.m_sFIFOFileName);
        EXPECT_EQ(std::vector<std::string>{sLoaded}, Listed(oManager))
            << "loading replaces what was added before";
        oManager.AddTraceFile(C_TraceFile(sAdded, "LOCAL"));
        EXPECT_EQ("<fifo>" + Entry(sLoaded, "SENT") + Entry(sAdded, "LOCAL") + "</fifo>",
                  ReadFile(sRegistry));
        oManager.UpdateTraceFileStatus(C_TraceFile(sLoaded, "UPLOADED"));
        EXPECT_EQ("<fifo>" + Entry(sLoaded, "UPLOADED") + Entry(sAdded, "LOCAL") + "</fifo>",
                  ReadFile(sRegistry));
        oManager.DeleteTraceFile(sLoaded);
        EXPECT_EQ("<fifo>" + Entry(sAdded, "LOCAL") + "</fifo>", ReadFile(sRegistry));
        // Makes sure that the file is on disk whatever the delete did, or the entry added next
        // would not be saved.
        WriteFile(sLoaded, "<trace/>");
        oManager.AddTraceFile(C_TraceFile(sLoaded, "LOCAL"));
        // Removed after the last change, so the registry file still lists it until the destructor
        // saves and drops it.
        Poco::File(sAdded).remove();
    }
    EXPECT_EQ("<fifo>" + Entry(sLoaded, "LOCAL") + "</fifo>", ReadFile(sRegistry))
        << "the save at destruction drops the entry whose file is gone";
}

TEST_F(ManagerRegistry, DestructionWithAMissingRegistryFileCreatesIt) {
    const std::string sRegistry = m_oDir.file("registry.xml");
    {
        TestManager oManager;
        // The load finds no file, but the name is kept, and that is what makes the destructor
        // write an empty registry there.
        oManager.SetFIFOFileName(sRegistry);
    }
    EXPECT_EQ("<fifo></fifo>", ReadFile(sRegistry));
}

TEST_F(ManagerRegistry, EmptyRegistryFileNameLoadsNothingAndPreventsTheSave) {
    const std::string sRegistry = m_oDir.file("registry.xml");
    const std::string sContent = "<fifo>" + Entry(Existing("loaded.xml"), "LOCAL") + "</fifo>";
    WriteFile(sRegistry, sContent);
    {
        TestManager oManager;
        oManager.SetFIFOFileName(sRegistry);
        // The empty name takes away the save target but leaves the loaded entry in the list: that
        // one and the one added next make the two counted below.
        oManager.SetFIFOFileName("");
        EXPECT_TRUE(oManager.m_sFIFOFileName.empty());
        oManager.AddTraceFile(C_TraceFile(Existing("added.xml"), "LOCAL"));
        EXPECT_EQ(2u, Listed(oManager).size()) << "the registry is kept in memory";
    }
    EXPECT_EQ(sContent, ReadFile(sRegistry));
}

} // namespace
