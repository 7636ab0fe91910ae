// Tests of the files a translation reads: any directory name, only the trace's own log files,
// read errors and files that change, log files read as UTF-8, and libxml2's settings of the host
// left as they were.
#include "xml/C_Parser.h"

#include "fault/FaultTrace.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <log4cxx/logmanager.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace faulttest;

constexpr const char* kParserSource = "src/C_Parser";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

/// The wrapper document of a trace, as the finalisation writes it.
const std::string kWrapper =
    "<?xml version=\"1.0\" ?>\n"
    "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" [<!ENTITY data1 SYSTEM "
    "\"EngineLog_Header.xml\"><!ENTITY data2 SYSTEM \"EngineLog_Content.xml\">]>\n"
    "<RTExecLog>\n&data1;\n&data2;\n</RTExecLog>";

/// Log files of a trace marked with i_sMark, and their wrapper, in i_sDir.
void WriteLogFiles(const std::string& i_sDir, const std::string& i_sMark) {
    std::filesystem::create_directories(i_sDir);
    WriteFile(i_sDir + "/EngineLog_Header.xml", "<Start of=\"" + i_sMark + "\"/>\n");
    WriteFile(i_sDir + "/EngineLog_Content.xml", "<M>" + i_sMark + "</M>\n");
    WriteFile(i_sDir + "/EngineLog_Wrapper.xml", kWrapper);
}

std::string MergedFrom(const std::string& i_sMark) {
    return std::string(kDeclaration) +
           "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n<RTExecLog>\n<Start of=\"" + i_sMark +
           "\"/>\n\n<M>" + i_sMark + "</M>\n\n</RTExecLog>";
}

/// Directory names that a URI would read otherwise: escapes, fragments, queries, brackets,
/// spaces, quotes, line breaks, bytes that are not UTF-8.
const std::vector<std::string>& DirectoryNames() {
    static const std::vector<std::string> s_vecNames = {
        "a b",  "caf\xc3\xa9", "[u]",       "q?r",       "run#2", "run%41", "x#y",
        "a\"b", "back\\slash", "new\nline", "\xe9t\xe9", "%",     "file:",  "100%20"};
    return s_vecNames;
}

class TranslationFilesTest : public FaultTrace {
protected:
    /// Log files in i_sParent and in the directories beside it that a URI reading of the names
    /// would reach ("run#2" and "x#y" the parent, "run%41" "runA", "100%20" "100 ").
    static void PlantDecoys(const std::string& i_sParent) {
        for (const char* sDecoy : {"", "/run", "/runA", "/x", "/100 "}) {
            WriteLogFiles(i_sParent + sDecoy, "decoy");
        }
    }

    std::string Target() const { return m_oDir.file("target.xml"); }
};

// Each log directory, beside decoys, gives the trace of its own log files.
TEST_F(TranslationFilesTest, AnyDirectoryNameGivesItsOwnTrace) {
    int iIndex = 0;
    for (const std::string& sName : DirectoryNames()) {
        SCOPED_TRACE(sName);
        const std::string sParent = m_oDir.file("logs-" + std::to_string(iIndex++));
        PlantDecoys(sParent);
        const std::string sDir = sParent + "/" + sName;
        WriteLogFiles(sDir, "own");
        EXPECT_EQ(parse_and_translate((sDir + "/EngineLog_Wrapper.xml").c_str(), Target().c_str()),
                  XML_RETOUR_OK);
        EXPECT_EQ(ReadFile(Target()), MergedFrom("own"));
    }
}

// The same through whole traces of a manager, log4cxx writing the log files.
TEST_F(TranslationFilesTest, AnyLogDirectoryGivesAFinishedTrace) {
    PlantDecoys(m_oDir.path());
    int iIndex = 0;
    for (const std::string& sName : DirectoryNames()) {
        // The manager still strips double quotes from its paths, log4cxx takes a backslash for a
        // separator, and the names pass through log4cxx's wide strings in the locale's encoding:
        // those names are left to the test above.
        if (sName.find_first_of("\"\\") != std::string::npos ||
            std::any_of(sName.begin(), sName.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            continue;
        }
        SCOPED_TRACE(sName);
        m_sLogDir = m_oDir.file(sName);
        WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(m_sLogDir));
        Published().clear();
        const std::string sTrace = "t" + std::to_string(iIndex++);
        RunTrace({"<M>" + sTrace + "</M>"}, sTrace);
        ASSERT_TRUE(Exists(Finished(sTrace)));
        EXPECT_EQ(ReadFile(Finished(sTrace)), std::string(kDeclaration) +
                                                  "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
                                                  "<RTExecLog>\n<Start/>\n<End/>\n\n<M>" +
                                                  sTrace + "</M>\n\n</RTExecLog>");
        EXPECT_EQ(Published(), std::vector<std::string>{Finished(sTrace)});
        EXPECT_TRUE(LogFilesGone());
        // The decoys beside are not touched.
        EXPECT_EQ(ReadFile(m_oDir.file("EngineLog_Content.xml")), "<M>decoy</M>\n");
        log4cxx::LogManager::resetConfiguration();
    }
}

// A log file that opens with an XML declaration is not re-decoded as that declaration says,
// and its first record does not vanish: the translation fails instead.
TEST_F(TranslationFilesTest, DeclarationAsFirstRecordIsNeverTakenForTheFiles) {
    const std::string sDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string sBrand = "<V brand=\"Citro\xc3\xabn\"/>\n";
    const struct {
        const char* sName;
        std::string sHeader;
        std::string sContent;
    } aCases[] = {
        {"header", sDeclaration + "\n" + sBrand, "<M/>\n"},
        {"content", sBrand, sDeclaration + "<M/>\n"},
        {"declaration without line feed", sDeclaration + sBrand, "<M/>\n"},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.sName);
        DiagnosticCapture oCapture;
        WriteLogFiles(m_sLogDir, "x");
        WriteFile(LogFile("Header"), oCase.sHeader);
        WriteFile(LogFile("Content"), oCase.sContent);
        // The declaration is a record that is not well-formed content alone: it is carried,
        // and the records stay UTF-8.
        EXPECT_EQ(parse_and_translate_records(LogFile("Wrapper").c_str(), Target().c_str()),
                  XML_RETOUR_OK);
        const std::string sTarget = ReadFile(Target());
        EXPECT_EQ(sTarget.find("Citro\xc3\x83\xc2\xabn"), std::string::npos);
        EXPECT_NE(sTarget.find("Citro\xc3\xabn"), std::string::npos) << sTarget;
        EXPECT_NE(sTarget.find("<Unparsed"), std::string::npos) << sTarget;
    }
}

// Through a manager: the record is in the finished file or kept with the others, never gone.
TEST_F(TranslationFilesTest, TraceWhoseFirstRecordIsADeclarationLosesNothing) {
    m_oManager.ActivateTrace("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<V brand=\"Citro\xc3\xabn\"/>", "S1", false);
    m_oManager.DeactivateTrace("<End/>", "Run", "decl", "");
    std::string sAll;
    for (const auto& oEntry : std::filesystem::recursive_directory_iterator(m_oDir.path())) {
        if (oEntry.is_regular_file()) {
            sAll += ReadFile(oEntry.path().string());
        }
    }
    EXPECT_EQ(sAll.find("Citro\xc3\x83\xc2\xabn"), std::string::npos);
    EXPECT_NE(sAll.find("Citro\xc3\xabn"), std::string::npos);
    EXPECT_NE(sAll.find("ISO-8859-1"), std::string::npos);
    if (Exists(Finished("decl"))) {
        const std::string sFinished = ReadFile(Finished("decl"));
        EXPECT_NE(sFinished.find("ISO-8859-1"), std::string::npos) << sFinished;
    }
}

/// Records long enough for the content file to take several reads of the translator's blocks.
std::vector<std::string> Records(int i_iCount) {
    std::vector<std::string> vecRecords;
    for (int i = 0; i < i_iCount; ++i) {
        vecRecords.push_back("<M v=\"" + std::string(400, 'v') + "\">record " + std::to_string(i) +
                             "</M>");
    }
    return vecRecords;
}

/// Runs this executable's ReadFaultChild test in a child process under the read fault shim;
/// the child's exit code.
int RunUnderShim(const std::string& i_sDir, const char* i_sMode, int i_iAfter) {
    const pid_t iChild = fork();
    if (iChild == 0) {
        setenv("LD_PRELOAD", TRACEMANAGER_READ_FAULT_SHIM, 1);
        // Under AddressSanitizer the shim comes before its runtime, which the runtime would
        // otherwise refuse; the shim only forwards read(2), which the runtime does not need.
        const char* sAsan = std::getenv("ASAN_OPTIONS");
        const std::string sAsanOptions =
            std::string(sAsan != nullptr ? sAsan : "") + ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", sAsanOptions.c_str(), 1);
        setenv("TM_FAIL_READ_NAME", "EngineLog_Content.xml", 1);
        setenv("TM_FAIL_READ_MODE", i_sMode, 1);
        setenv("TM_FAIL_READ_AFTER", std::to_string(i_iAfter).c_str(), 1);
        setenv("TM_READ_FAULT_DIR", i_sDir.c_str(), 1);
        const int iOut = open((i_sDir + "/child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int iErr = open((i_sDir + "/child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(iOut, 1);
        dup2(iErr, 2);
        execl("/proc/self/exe", "test_translation_files",
              "--gtest_filter=ReadFaultChild.TraceUnderTheShim", static_cast<char*>(nullptr));
        _exit(127);
    }
    int iStatus = 0;
    if (iChild < 0 || waitpid(iChild, &iStatus, 0) != iChild) {
        return -1;
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
}

// A read error, or a log file cut short or removed while the merge reads it, is no end of the
// file: nothing is published, and after a read error the records are still on disk. libxml2's
// own messages about the error reach the diagnostic stream, not the host's stderr.
TEST(ReadFaultTest, ReadErrorOrVanishingLogFileFailsTheMerge) {
    const struct {
        const char* sMode;
        int iAfter;
        bool bRecordsStay;
    } aCases[] = {{"eio", 0, true}, {"eio", 2, true}, {"truncate", 2, false}, {"unlink", 2, false}};
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(std::string(oCase.sMode) + " after " + std::to_string(oCase.iAfter));
        TempDir oDir;
        EXPECT_EQ(RunUnderShim(oDir.path(), oCase.sMode, oCase.iAfter), 0)
            << ReadFile(oDir.file("child.out"));
        EXPECT_EQ(ReadFile(oDir.file("child.err")), "");
        EXPECT_FALSE(Exists(oDir.file("traces/Run_shim.xml")));
        if (oCase.bRecordsStay) {
            bool bFound = false;
            for (const auto& oEntry : std::filesystem::recursive_directory_iterator(oDir.path())) {
                if (oEntry.is_regular_file() && oEntry.path().filename() != "child.out" &&
                    ReadFile(oEntry.path().string()).find(">record 1999</M>") !=
                        std::string::npos) {
                    bFound = true;
                }
            }
            EXPECT_TRUE(bFound);
        }
    }
}

// The part of the test above that runs under the shim.
class ReadFaultChild : public FaultTrace {};

TEST_F(ReadFaultChild, TraceUnderTheShim) {
    const char* sDir = std::getenv("TM_READ_FAULT_DIR");
    if (sDir == nullptr) {
        GTEST_SKIP() << "run by ReadFaultTest under the read fault shim";
    }
    m_sLogDir = std::string(sDir) + "/logs";
    m_sTraceDir = std::string(sDir) + "/traces";
    WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(m_sLogDir));
    Configure(m_oManager);
    DiagnosticCapture oCapture;
    RunTrace(Records(2000), "shim");
    EXPECT_TRUE(Published().empty());
    EXPECT_FALSE(Exists(Finished("shim")));
    bool bReported = false;
    for (const std::string& sLine : oCapture.texts(kParserSource)) {
        bReported = bReported || sLine.find("EngineLog_Content.xml") != std::string::npos;
    }
    EXPECT_TRUE(bReported);
}

// The host's own parse after a translation: no entity substitution left switched on, so an
// external entity naming a local file is not read (XXE).
TEST_F(TranslationFilesTest, HostParseAfterATranslationReadsNoExternalEntity) {
    WriteLogFiles(m_sLogDir, "x");
    ASSERT_EQ(parse_and_translate(LogFile("Wrapper").c_str(), Target().c_str()), XML_RETOUR_OK);
    const std::string sSecret = m_oDir.file("secret.txt");
    WriteFile(sSecret, "the secret");
    const std::string sDocument =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + sSecret + "\">]><r>&x;</r>";
    xmlDocPtr pDocument = xmlParseMemory(sDocument.data(), static_cast<int>(sDocument.size()));
    ASSERT_NE(pDocument, nullptr);
    xmlChar* pDump = nullptr;
    int iSize = 0;
    xmlDocDumpMemory(pDocument, &pDump, &iSize);
    const std::string sDump(reinterpret_cast<const char*>(pDump), static_cast<std::size_t>(iSize));
    xmlFree(pDump);
    xmlFreeDoc(pDocument);
    EXPECT_EQ(sDump.find("the secret"), std::string::npos) << sDump;
}

int s_iHostLoaderCalls = 0;
int s_iHostGenericCalls = 0;
int s_iHostStructuredCalls = 0;
int s_iHostContext = 0;

xmlParserInputPtr HostLoader(const char*, const char*, xmlParserCtxtPtr) {
    ++s_iHostLoaderCalls;
    return nullptr;
}
void HostGeneric(void*, const char*, ...) {
    ++s_iHostGenericCalls;
}
void HostStructured(void*, xmlErrorPtr) {
    ++s_iHostStructuredCalls;
}

/// Captures what is written on this process's stderr while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& i_sFile) : m_sFile(i_sFile), m_iSaved(dup(2)) {
        const int iFd = open(i_sFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(iFd, 2);
        close(iFd);
    }
    ~StderrCapture() { Stop(); }
    std::string Stop() {
        if (m_iSaved >= 0) {
            dup2(m_iSaved, 2);
            close(m_iSaved);
            m_iSaved = -1;
        }
        return ReadFile(m_sFile);
    }

private:
    std::string m_sFile;
    int m_iSaved;
};

// The host's loader and error handlers are not used by a translation and are in place after it,
// successful or not; nothing reaches stderr, every message goes to the diagnostic stream.
TEST_F(TranslationFilesTest, HostsLibxmlSettingsAreLeftAsTheyWere) {
    const xmlExternalEntityLoader pfnOldLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(HostLoader);
    xmlSetGenericErrorFunc(&s_iHostContext, HostGeneric);
    xmlSetStructuredErrorFunc(&s_iHostContext, HostStructured);

    const std::string sSource = m_oDir.file("source.xml");
    const std::vector<std::string> vecSources = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"missing.xml\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>&e;</r>",
        "<r><a></b></r>",
        "<?xml version=\"1.1\"?><r/>",
        "<r>&undeclared;</r>",
    };
    WriteFile(m_oDir.file("e.xml"), "<e>unclosed");
    StderrCapture oStderr(m_oDir.file("stderr.txt"));
    DiagnosticCapture oCapture;
    for (const std::string& sText : vecSources) {
        WriteFile(sSource, sText);
        parse_and_translate(sSource.c_str(), Target().c_str());
    }
    WriteLogFiles(m_sLogDir, "x");
    EXPECT_EQ(parse_and_translate(LogFile("Wrapper").c_str(), Target().c_str()), XML_RETOUR_OK);
    EXPECT_EQ(oStderr.Stop(), "");
    EXPECT_GE(oCapture.texts(kParserSource).size(), vecSources.size());

    EXPECT_EQ(s_iHostLoaderCalls, 0);
    EXPECT_EQ(s_iHostGenericCalls, 0);
    EXPECT_EQ(s_iHostStructuredCalls, 0);
    EXPECT_EQ(xmlGetExternalEntityLoader(), HostLoader);
    EXPECT_EQ(xmlGenericError, HostGeneric);
    EXPECT_EQ(xmlGenericErrorContext, &s_iHostContext);
    EXPECT_EQ(xmlStructuredError, HostStructured);
    EXPECT_EQ(xmlStructuredErrorContext, &s_iHostContext);

    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlSetExternalEntityLoader(pfnOldLoader);
}

// A host that asked libxml2 for validation, external subsets and no blanks by default gets the
// same translation as one that did not.
TEST_F(TranslationFilesTest, HostsDefaultsDoNotChangeTheTranslation) {
    WriteLogFiles(m_sLogDir, "x");
    const int iValidity = xmlDoValidityCheckingDefaultValue;
    const int iLoadDtd = xmlLoadExtDtdDefaultValue;
    const int iBlanks = xmlKeepBlanksDefault(0);
    xmlDoValidityCheckingDefaultValue = 1;
    xmlLoadExtDtdDefaultValue = 1;
    const int iResult = parse_and_translate(LogFile("Wrapper").c_str(), Target().c_str());
    xmlDoValidityCheckingDefaultValue = iValidity;
    xmlLoadExtDtdDefaultValue = iLoadDtd;
    xmlKeepBlanksDefault(iBlanks);
    EXPECT_EQ(iResult, XML_RETOUR_OK);
    EXPECT_EQ(ReadFile(Target()), MergedFrom("x"));
}

} // namespace
