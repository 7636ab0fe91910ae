// Deletion of the trace manager's own files, and the existence test.
#include "TestSupport.h"
#include "TraceManagerDiagnostics.h"

#include <Poco/File.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::Exists;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Checks when C_TraceManager::DeleteOldFile removes a path, what it returns and which diagnostic
// lines it writes, and then what FileExists answers. A table of DeletionCase values drives the
// DeleteOldFile fixture: it creates the directory and file a case asks for, calls the function,
// and compares its answer and the state of the path separately, because true does not mean that
// something was deleted. Separate tests cover symbolic links, directories, repeated deletion and
// the exact diagnostic text. Each test works in its own temporary directory.
struct DeletionCase {
    const char* pszLabel;
    const char* pszPath;      // inside the test's directory
    const char* pszDirectory; // created first, nullptr for none
    bool bCreateFile;
    bool bAnswer;
    bool bDeleted;
};

// GoogleTest finds this function through the namespace of DeletionCase, so it must stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const DeletionCase& i_oCase, std::ostream* o_pStream) {
    *o_pStream << i_oCase.pszLabel;
}

class DeleteOldFile : public ::testing::TestWithParam<DeletionCase> {
protected:
    // A marking word counts anywhere in the path, as the WordInDirectory case shows, so the cases
    // without one also rely on this directory's own path holding none.
    TempDir m_oDir;
};

TEST_P(DeleteOldFile, DeletesOnlyPathsHoldingAMarkingWord) {
    const DeletionCase& oCase = GetParam();
    // The directory comes first, because the file of the WordInDirectory case is written inside
    // it.
    if (oCase.pszDirectory != nullptr) {
        Poco::File(m_oDir.file(oCase.pszDirectory)).createDirectories();
    }
    const std::string sPath = m_oDir.file(oCase.pszPath);
    if (oCase.bCreateFile) {
        WriteFile(sPath, "<trace/>");
    }

    EXPECT_EQ(oCase.bAnswer, C_TraceManager::DeleteOldFile(sPath));
    // When the case created nothing, the path is missing whatever the function does, so only the
    // answer is checked.
    if (oCase.bCreateFile || oCase.pszDirectory != nullptr) {
        EXPECT_EQ(oCase.bDeleted, !Exists(sPath));
    }
}

// The words are matched with their capital letter. An unmarked path answers true and stays, while
// a marked file that is missing answers false. The labels become test names, so they must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteOldFile,
    ::testing::Values(
        DeletionCase{"ContentFile", "EngineLog_Content.xml", nullptr, true, true, true},
        DeletionCase{"HeaderFile", "EngineLog_Header.xml", nullptr, true, true, true},
        DeletionCase{"WrapperFile", "EngineLog_Wrapper.xml", nullptr, true, true, true},
        DeletionCase{"NoMarkingWord", "Brand_Vehicle_2024.xml", nullptr, true, true, false},
        DeletionCase{"WordInDirectory", "Headers/trace.xml", "Headers", true, true, true},
        DeletionCase{"LowerCaseWords", "header_content_wrapper.xml", nullptr, true, true, false},
        DeletionCase{"MissingMarkedFile", "EngineLog_Content.xml", nullptr, false, false, true},
        DeletionCase{"MissingUnmarkedFile", "trace.xml", nullptr, false, true, true},
        // Only files are deleted: a directory stays, empty or not.
        DeletionCase{"EmptyMarkedDirectory", "Content", "Content", false, true, false},
        DeletionCase{"FullMarkedDirectory", "Content", "Content/inside", false, true, false}),
    [](const ::testing::TestParamInfo<DeletionCase>& i_oInfo) { return i_oInfo.param.pszLabel; });

// A link is removed as a link: what it points at, file or directory, stays whole.
TEST(DeleteOldFileLinks, RemovesTheLinkNeverItsTarget) {
    TempDir oDir;
    const std::string sVictim = oDir.file("victim.txt");
    WriteFile(sVictim, "precious");
    Poco::File(oDir.file("victims/inside")).createDirectories();
    WriteFile(oDir.file("victims/inside/file.txt"), "precious");
    // Each link name holds a marking word, so the name does not protect it from deletion. The
    // three links point at a file, a full directory and nothing.
    const std::string sFileLink = oDir.file("EngineLog_Content.xml");
    const std::string sDirectoryLink = oDir.file("Header_dir");
    const std::string sDangling = oDir.file("Wrapper_dangling");
    ASSERT_EQ(0, symlink(sVictim.c_str(), sFileLink.c_str()));
    ASSERT_EQ(0, symlink(oDir.file("victims").c_str(), sDirectoryLink.c_str()));
    ASSERT_EQ(0, symlink(oDir.file("nowhere").c_str(), sDangling.c_str()));

    for (const std::string& sLink : {sFileLink, sDirectoryLink, sDangling}) {
        EXPECT_TRUE(C_TraceManager::DeleteOldFile(sLink)) << sLink;
        struct stat oStat {};
        // lstat looks at the link itself. A check that follows links would report the dangling one
        // as missing even if it were still there.
        EXPECT_NE(0, lstat(sLink.c_str(), &oStat)) << "the link itself is gone: " << sLink;
    }
    EXPECT_EQ("precious", testsupport::ReadFile(sVictim));
    EXPECT_EQ("precious", testsupport::ReadFile(oDir.file("victims/inside/file.txt")));
}

TEST(DeleteOldFileDirectories, ADirectoryStaysWithADiagnosticLine) {
    TempDir oDir;
    // "Contents" contains "Content", so the path is marked and it is the file type that keeps the
    // directory in place.
    const std::string sDirectory = oDir.file("Contents");
    Poco::File(sDirectory).createDirectories();
    DiagnosticCapture oCapture;
    EXPECT_TRUE(C_TraceManager::DeleteOldFile(sDirectory));
    EXPECT_TRUE(Poco::File(sDirectory).isDirectory());
    // The whole list is compared in order: the line written for the call, then the one giving the
    // reason the directory stayed.
    EXPECT_EQ((std::vector<std::string>{
                  "[C_TraceManager::DeleteOldFile] for i_sFileName[" + sDirectory + "]",
                  "[C_TraceManager::DeleteOldFile] not a regular file, left in place[" +
                      sDirectory + "]"}),
              oCapture.texts(tracemanager::diagnostics::kManagerSource));
}

TEST(DeleteOldFileTwice, SecondDeletionOfTheSameFileFails) {
    TempDir oDir;
    const std::string sPath = oDir.file("EngineLog_Content.xml");
    WriteFile(sPath, "<trace/>");
    EXPECT_TRUE(C_TraceManager::DeleteOldFile(sPath));
    // The path is still marked but the file is gone, which gives false, as in the
    // MissingMarkedFile case.
    EXPECT_FALSE(C_TraceManager::DeleteOldFile(sPath));
}

TEST(DeleteOldFileDiagnostics, EveryCallWritesItsLine) {
    TempDir oDir;
    const std::string sKept = oDir.file("trace.xml");
    WriteFile(sKept, "<trace/>");
    DiagnosticCapture oCapture;

    // The three calls take different ways: an unmarked file that stays, a marked file that is
    // missing, and an empty name. Each leaves one line, so the failed deletion adds none of its
    // own.
    C_TraceManager::DeleteOldFile(sKept);
    C_TraceManager::DeleteOldFile(oDir.file("Header_missing.xml"));
    C_TraceManager::DeleteOldFile("");

    EXPECT_EQ(
        (std::vector<std::string>{"[C_TraceManager::DeleteOldFile] for i_sFileName[" + sKept + "]",
                                  "[C_TraceManager::DeleteOldFile] for i_sFileName[" +
                                      oDir.file("Header_missing.xml") + "]",
                                  "[C_TraceManager::DeleteOldFile] for i_sFileName[]"}),
        oCapture.texts(tracemanager::diagnostics::kManagerSource));
    // The comparison above sees one source only. Counting the lines of all sources shows that
    // nothing else wrote during the calls.
    EXPECT_EQ(3u, oCapture.lines().size()) << "no line of another source";
}

TEST(FileExists, AnswersWhetherTheFileIsThere) {
    TempDir oDir;
    const std::string sFile = oDir.file("trace.xml");
    WriteFile(sFile, "<trace/>");

    EXPECT_TRUE(C_TraceManager::FileExists(sFile));
    EXPECT_FALSE(C_TraceManager::FileExists(oDir.file("missing.xml")));
    // Paths the file system refuses: beneath a regular file, a name too long, no name at all.
    EXPECT_FALSE(C_TraceManager::FileExists(sFile + "/inside.xml"));
    // A name of 5000 characters is over the Linux limits of 255 bytes for a name and 4096 for a
    // path. The answer must be a plain false, as an exception would fail the test.
    EXPECT_FALSE(C_TraceManager::FileExists(oDir.file(std::string(5000, 'x'))));
    EXPECT_FALSE(C_TraceManager::FileExists(""));
}

} // namespace
