// Deletion of the trace manager's own files, and the existence test.
#include "TestSupport.h"

#include <Poco/File.h>

#include <string>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::Exists;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct DeletionCase {
    const char* pszLabel;
    const char* pszPath;      // inside the test's directory
    const char* pszDirectory; // created first, nullptr for none
    bool bCreateFile;
    bool bAnswer;
    bool bDeleted;
};

void PrintTo(const DeletionCase& i_oCase, std::ostream* o_pStream) {
    *o_pStream << i_oCase.pszLabel;
}

class DeleteOldFile : public ::testing::TestWithParam<DeletionCase> {
protected:
    TempDir m_oDir;
};

TEST_P(DeleteOldFile, DeletesOnlyPathsHoldingAMarkingWord) {
    const DeletionCase& oCase = GetParam();
    if (oCase.pszDirectory != nullptr) {
        Poco::File(m_oDir.file(oCase.pszDirectory)).createDirectories();
    }
    const std::string sPath = m_oDir.file(oCase.pszPath);
    if (oCase.bCreateFile) {
        WriteFile(sPath, "<trace/>");
    }

    EXPECT_EQ(oCase.bAnswer, C_TraceManager::DeleteOldFile(sPath));
    if (oCase.bCreateFile || oCase.pszDirectory != nullptr) {
        EXPECT_EQ(oCase.bDeleted, !Exists(sPath));
    }
}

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
        DeletionCase{"EmptyMarkedDirectory", "Content", "Content", false, true, true},
        DeletionCase{"FullMarkedDirectory", "Content", "Content/inside", false, false, false}),
    [](const ::testing::TestParamInfo<DeletionCase>& i_oInfo) { return i_oInfo.param.pszLabel; });

TEST(DeleteOldFileTwice, SecondDeletionOfTheSameFileFails) {
    TempDir oDir;
    const std::string sPath = oDir.file("EngineLog_Content.xml");
    WriteFile(sPath, "<trace/>");
    EXPECT_TRUE(C_TraceManager::DeleteOldFile(sPath));
    EXPECT_FALSE(C_TraceManager::DeleteOldFile(sPath));
}

TEST(DeleteOldFileDiagnostics, EveryCallWritesItsLine) {
    TempDir oDir;
    const std::string sKept = oDir.file("trace.xml");
    WriteFile(sKept, "<trace/>");
    DiagnosticCapture oCapture;

    C_TraceManager::DeleteOldFile(sKept);
    C_TraceManager::DeleteOldFile(oDir.file("Header_missing.xml"));
    C_TraceManager::DeleteOldFile("");

    EXPECT_EQ(
        (std::vector<std::string>{"[C_TraceManager::DeleteOldFile] for i_sFileName[" + sKept + "]",
                                  "[C_TraceManager::DeleteOldFile] for i_sFileName[" +
                                      oDir.file("Header_missing.xml") + "]",
                                  "[C_TraceManager::DeleteOldFile] for i_sFileName[]"}),
        oCapture.texts("src/C_TraceManager"));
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
    EXPECT_FALSE(C_TraceManager::FileExists(oDir.file(std::string(5000, 'x'))));
    EXPECT_FALSE(C_TraceManager::FileExists(""));
}

} // namespace
