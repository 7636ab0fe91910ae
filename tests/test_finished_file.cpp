// The finished file's way into place: exclusive creation, free names, and the log directory
// lock, each against real files, links and directories.
#include "finalisation/FinishedFile.h"
#include "finalisation/LogDirectoryLock.h"
#include "xml/C_FileWriter.h"
#include "xml/C_Parser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class FinishedFileTest : public ::testing::Test {
protected:
    TempDir m_oDir;
};

// What may stand where a new file is wanted; each must stay exactly as it was.
struct Obstacle {
    const char* sWhat;
    std::function<void(const std::string&, const std::string&)> fnPlant; // path, victim
};

const Obstacle kObstacles[] = {
    {"a file", [](const std::string& i_sPath,
                  const std::string&) { WriteFile(i_sPath, "an earlier trace"); }},
    {"a link to a file",
     [](const std::string& i_sPath, const std::string& i_sVictim) {
         ASSERT_EQ(0, symlink(i_sVictim.c_str(), i_sPath.c_str()));
     }},
    {"a dangling link",
     [](const std::string& i_sPath, const std::string& i_sVictim) {
         ASSERT_EQ(0, symlink((i_sVictim + ".none").c_str(), i_sPath.c_str()));
     }},
    {"a directory", [](const std::string& i_sPath,
                       const std::string&) { ASSERT_EQ(0, mkdir(i_sPath.c_str(), 0755)); }},
};

std::string Identity(const std::string& i_sPath) {
    struct stat oStat {};
    if (lstat(i_sPath.c_str(), &oStat) != 0) {
        return "missing";
    }
    return std::to_string(oStat.st_ino) + "/" + std::to_string(oStat.st_mode) + "/" +
           std::to_string(oStat.st_size);
}

} // namespace

TEST_F(FinishedFileTest, ExclusiveCreationNeverOpensWhatStandsThere) {
    const std::string sVictim = m_oDir.file("victim");
    WriteFile(sVictim, "not to be touched");
    const std::string sSource = m_oDir.file("source.xml");
    WriteFile(sSource, "<doc>text</doc>");
    for (const Obstacle& oObstacle : kObstacles) {
        SCOPED_TRACE(oObstacle.sWhat);
        const std::string sTarget = m_oDir.file(std::string("target-") + oObstacle.sWhat);
        oObstacle.fnPlant(sTarget, sVictim);
        const std::string sBefore = Identity(sTarget);

        DiagnosticCapture oCapture;
        EXPECT_FALSE(C_FileWriter::GetInstance().OpenExclusive(sTarget));
        C_FileWriter::GetInstance().Close();
        EXPECT_EQ(XML_ERR_CREATION_FICHIER_CIBLE,
                  parse_and_translate_exclusive(sSource.c_str(), sTarget.c_str()));
        EXPECT_EQ(sBefore, Identity(sTarget));
        EXPECT_EQ("not to be touched", ReadFile(sVictim));
    }

    // A free name is created, written and synced.
    const std::string sNew = m_oDir.file("new.xml");
    EXPECT_EQ(XML_RETOUR_OK, parse_and_translate_exclusive(sSource.c_str(), sNew.c_str()));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>text</doc>", ReadFile(sNew));
    EXPECT_LE(0.0, C_FileWriter::GetInstance().LastSyncSeconds());
}

TEST_F(FinishedFileTest, AMoveTakesTheFirstFreeNumberedName) {
    const std::string sVictim = m_oDir.file("victim");
    WriteFile(sVictim, "not to be touched");
    const std::string sTarget = m_oDir.file("Trace.xml");
    std::vector<std::string> vecBefore;
    int iNumber = 1;
    for (const Obstacle& oObstacle : kObstacles) {
        const std::string sName = tracemanager::NumberedName(sTarget, iNumber++);
        oObstacle.fnPlant(sName, sVictim);
        vecBefore.push_back(Identity(sName));
    }
    const std::string sPartial = tracemanager::PartialFileName(sTarget);
    EXPECT_EQ(0u, sPartial.find(m_oDir.file(".Trace.xml.")));
    EXPECT_EQ(".partial", sPartial.substr(sPartial.size() - 8));
    EXPECT_NE(sPartial, tracemanager::PartialFileName(sTarget));
    WriteFile(sPartial, "the new trace");

    std::string sFinished;
    ASSERT_TRUE(tracemanager::MoveToFreeName(sPartial, sTarget, sFinished));
    EXPECT_EQ(m_oDir.file("Trace-5.xml"), sFinished);
    EXPECT_EQ("the new trace", ReadFile(sFinished));
    EXPECT_FALSE(Exists(sPartial));
    for (int iName = 1; iName <= 4; ++iName) {
        EXPECT_EQ(vecBefore[static_cast<std::size_t>(iName - 1)],
                  Identity(tracemanager::NumberedName(sTarget, iName)));
    }
    EXPECT_EQ("not to be touched", ReadFile(sVictim));

    const std::pair<std::string, std::string> aNames[] = {
        {"/d/a.xml", "/d/a-3.xml"}, {"/d/.xml", "/d/.xml-3"}, {"/d/a", "/d/a-3"}};
    for (const auto& oName : aNames) {
        EXPECT_EQ(oName.second, tracemanager::NumberedName(oName.first, 3));
    }
}

TEST_F(FinishedFileTest, OneHolderPerLogDirectoryWhateverStandsBesideTheLogFiles) {
    const std::vector<std::string> vecFiles = {m_oDir.file("EngineLog_Header.xml"),
                                               m_oDir.file("EngineLog_Content.xml")};
    std::string sHeld;
    tracemanager::C_LogDirectoryLock oFirst;
    ASSERT_TRUE(oFirst.Acquire(vecFiles, sHeld));
    // The lock is the directory's own: nothing is made beside the log files.
    EXPECT_TRUE(ListDir(m_oDir.path()).empty());

    // Another open of the directory, as another manager of this process would make, is refused
    // whatever is planted beside the log files, and so is one reached through a link.
    tracemanager::C_LogDirectoryLock oSecond;
    EXPECT_FALSE(oSecond.Acquire(vecFiles, sHeld));
    EXPECT_EQ(m_oDir.path() + "/", sHeld);
    ASSERT_EQ(0, ::mkdir(m_oDir.file("EngineLog.lock").c_str(), 0700));
    WriteFile(m_oDir.file("any.lock"), "");
    EXPECT_FALSE(oSecond.Acquire(vecFiles, sHeld));
    TempDir oOther;
    const std::string sLink = oOther.file("logs");
    ASSERT_EQ(0, ::symlink(m_oDir.path().c_str(), sLink.c_str()));
    EXPECT_FALSE(oSecond.Acquire({sLink + "/EngineLog_Header.xml"}, sHeld));

    // A forked child that lets its copy go leaves the parent's lock alone.
    const pid_t iChild = fork();
    if (iChild == 0) {
        oFirst.Release();
        _exit(0);
    }
    ASSERT_LT(0, iChild);
    ASSERT_EQ(iChild, waitpid(iChild, nullptr, 0));
    EXPECT_FALSE(oSecond.Acquire(vecFiles, sHeld));

    oFirst.Release();
    EXPECT_TRUE(oSecond.Acquire(vecFiles, sHeld));
    // A log directory log4cxx could not make holds no record: there is nothing to lock.
    tracemanager::C_LogDirectoryLock oMissing;
    EXPECT_TRUE(oMissing.Acquire({m_oDir.file("none/EngineLog_Header.xml")}, sHeld));
}
