// How often the registry reads and writes its file and looks for its entries' files: a file
// that holds the registry is left alone, one that another writer changed is read again, and the
// existence of many names in one directory is what asking for each name would say.
#include "TestSupport.h"

#include "registry/C_TraceFileFifo.h"
#include "registry/FileExistence.h"

#include <Poco/File.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestManager;
using testsupport::WriteFile;

namespace {

bool KeepFile(const std::string&) {
    return true;
}

std::string Entry(const std::string& i_sName, const std::string& i_sStatus) {
    return "<file><name>" + i_sName + "</name><status>" + i_sStatus + "</status></file>";
}

struct stat StatOf(const std::string& i_sPath) {
    struct stat oStat {};
    EXPECT_EQ(0, ::stat(i_sPath.c_str(), &oStat)) << i_sPath;
    return oStat;
}

class RegistryReading : public ::testing::Test {
protected:
    std::string Existing(const std::string& i_sName) {
        const std::string sPath = m_oDir.file(i_sName);
        WriteFile(sPath, "<trace/>");
        return sPath;
    }

    TempDir m_oDir;
    std::string m_sRegistry = m_oDir.file("registry.xml");
};

// A trace's life: loaded, one entry added and saved, then the manager goes. The file written for
// the addition already holds the registry: the save at destruction leaves it as it is.
TEST_F(RegistryReading, ASaveThatWouldChangeNothingLeavesTheFileAsWritten) {
    const std::string sLoaded = Existing("loaded.xml"), sAdded = Existing("added.xml");
    WriteFile(m_sRegistry, "<fifo>" + Entry(sLoaded, "LOCAL") + "</fifo>");
    struct stat oWritten {};
    {
        TestManager oManager;
        oManager.SetFIFOFileName(m_sRegistry);
        oManager.AddTraceFile(C_TraceFile(sAdded, "LOCAL"));
        oWritten = StatOf(m_sRegistry);
        // Let a rewrite show in the modification time, however coarse the clock.
        ::usleep(20000);
    }
    const struct stat oAfter = StatOf(m_sRegistry);
    EXPECT_EQ(oWritten.st_ino, oAfter.st_ino) << "the file was replaced at destruction";
    EXPECT_EQ(oWritten.st_mtim.tv_nsec, oAfter.st_mtim.tv_nsec);
    EXPECT_EQ("<fifo>" + Entry(sLoaded, "LOCAL") + Entry(sAdded, "LOCAL") + "</fifo>",
              ReadFile(m_sRegistry));
}

// Changes the registry file does not hold make the save at destruction write: an entry of the
// file whose file is gone, and a registry file that is missing.
TEST_F(RegistryReading, ASaveWritesWhatTheFileDoesNotHold) {
    const std::string sKept = Existing("kept.xml");
    WriteFile(m_sRegistry, "<fifo>" + Entry(m_oDir.file("gone.xml"), "LOCAL") +
                               Entry(sKept, "LOCAL") + "</fifo>");
    C_TraceFileFifo oFifo(100, &KeepFile);
    oFifo.Load(m_sRegistry);
    EXPECT_TRUE(oFifo.Save(m_sRegistry));
    EXPECT_EQ("<fifo>" + Entry(sKept, "LOCAL") + "</fifo>", ReadFile(m_sRegistry));

    Poco::File(m_sRegistry).remove();
    oFifo.Load(m_sRegistry);
    EXPECT_TRUE(oFifo.Save(m_sRegistry));
    EXPECT_EQ("<fifo></fifo>", ReadFile(m_sRegistry));
}

// Another writer that rewrites the file in place (same inode), not by a rename as the registry
// does: the next change reads it again and keeps that writer's entry.
TEST_F(RegistryReading, AFileRewrittenInPlaceIsReadAgain) {
    const std::string sFirst = Existing("first.xml"), sOther = Existing("other.xml"),
                      sMine = Existing("mine.xml");
    C_TraceFileFifo oFifo(100, &KeepFile);
    oFifo.Load(m_sRegistry);
    oFifo.Push(C_TraceFile(sFirst, "LOCAL"));
    const ino_t uiInode = StatOf(m_sRegistry).st_ino;

    WriteFile(m_sRegistry, "<fifo>" + Entry(sFirst, "SENT") + Entry(sOther, "LOCAL") + "</fifo>");
    ASSERT_EQ(uiInode, StatOf(m_sRegistry).st_ino);
    oFifo.Push(C_TraceFile(sMine, "LOCAL"));
    EXPECT_EQ("<fifo>" + Entry(sFirst, "SENT") + Entry(sOther, "LOCAL") + Entry(sMine, "LOCAL") +
                  "</fifo>",
              ReadFile(m_sRegistry));
}

// A pipe planted at the registry's name is no registry file, and no reader waits on it.
TEST_F(RegistryReading, APipeAtTheNameIsNotRead) {
    ASSERT_EQ(0, ::mkfifo(m_sRegistry.c_str(), 0600));
    C_TraceFileFifo oFifo(100, &KeepFile);
    EXPECT_FALSE(oFifo.Load(m_sRegistry));
    EXPECT_TRUE(oFifo.GetTraceFiles().empty());
    oFifo.Push(C_TraceFile(Existing("trace.xml"), "LOCAL"));
    EXPECT_FALSE(oFifo.IsSaved()) << "a pipe cannot be read, so it is not replaced";
}

// Enough names in one directory for it to be looked through once, with every kind of name: the
// answers are those of asking for each name.
TEST_F(RegistryReading, ManyNamesInOneDirectoryAnswerAsEachAlone) {
    Poco::File(m_oDir.file("crowded/folder")).createDirectories();
    Poco::File(m_oDir.file("few")).createDirectories();
    std::vector<std::string> vecNames;
    for (int iIndex = 0; iIndex < 300; ++iIndex) {
        const std::string sName = m_oDir.file("crowded/t" + std::to_string(iIndex) + ".xml");
        if (iIndex % 3 != 0) {
            WriteFile(sName, "<trace/>");
        }
        vecNames.push_back(sName);
    }
    ASSERT_EQ(0, ::symlink(vecNames[1].c_str(), m_oDir.file("crowded/to_file").c_str()));
    ASSERT_EQ(0,
              ::symlink(m_oDir.file("nowhere").c_str(), m_oDir.file("crowded/dangling").c_str()));
    WriteFile(m_oDir.file("few/one.xml"), "<trace/>");
    const std::vector<std::string> vecOthers = {
        vecNames[1], // twice: both answer
        vecNames[3], // a missing name twice
        vecNames[3],
        m_oDir.file("crowded/to_file"),  // a link to a file
        m_oDir.file("crowded/dangling"), // a link to nothing
        m_oDir.file("crowded/folder"),   // a directory
        m_oDir.file("crowded/."),        // the directory itself, and its parent
        m_oDir.file("crowded/.."),
        m_oDir.file("crowded/"),
        m_oDir.file("few/one.xml"), // another, small directory
        m_oDir.file("few/none.xml"),
        m_oDir.file("missing/x.xml"), // a directory that does not exist
        "relative_name_here.xml",
    };
    vecNames.insert(vecNames.end(), vecOthers.begin(), vecOthers.end());
    std::vector<const std::string*> vecPointers;
    for (const std::string& sName : vecNames) {
        vecPointers.push_back(&sName);
    }

    const std::vector<bool> vecExist = tracemanager::registry::FilesExist(vecPointers);
    ASSERT_EQ(vecNames.size(), vecExist.size());
    for (std::size_t uiIndex = 0; uiIndex < vecNames.size(); ++uiIndex) {
        // A relative name cannot be checked from here, so its entry is always kept.
        const std::string& sName = vecNames[uiIndex];
        const bool bKept = C_TraceManager::FileExists(sName) || sName.front() != '/';
        EXPECT_EQ(bKept, vecExist[uiIndex]) << sName;
    }
}

} // namespace
