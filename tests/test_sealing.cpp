// Enciphered traces end to end: each record sealed into its trace's numbered sequence and the
// sequence closed at deactivation; the log4j namespace on the root for log4cxx's XMLLayout; and
// tracectl decipher carrying records that are not well-formed.
#include "TestSupport.h"

#include "bridges/SealBinding.h"
#include "finalisation/WrapperDocument.h"

#include "Vaultix.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <regex>

using namespace testsupport;

namespace {

const std::string kLog4jNamespace = "http://jakarta.apache.org/log4j/";
// Each record in an element of its own, as the sample configuration wraps them.
const std::string kPattern = "<Record>%m</Record>%n";

VaultixTokenInfo Inspect(const std::string& i_sToken) {
    VaultixTokenInfo oInfo;
    std::memset(&oInfo, 0, sizeof oInfo);
    EXPECT_EQ(0, inspectToken(reinterpret_cast<const unsigned char*>(i_sToken.data()),
                              static_cast<unsigned>(i_sToken.size()), &oInfo))
        << i_sToken;
    return oInfo;
}

std::string TraceId(const VaultixTokenInfo& i_oInfo) {
    return std::string(reinterpret_cast<const char*>(i_oInfo.aucTraceId),
                       sizeof i_oInfo.aucTraceId);
}

// The tokens of whole records, in file order, and the closing seal's token.
struct C_Tokens {
    std::vector<std::string> m_vecRecords;
    std::string m_sClosing;
};

C_Tokens FindTokens(const std::string& i_sTrace) {
    C_Tokens oTokens;
    const std::regex oRecord(">(VX3:[A-Za-z0-9+/=]+)<");
    for (auto it = std::sregex_iterator(i_sTrace.begin(), i_sTrace.end(), oRecord);
         it != std::sregex_iterator(); ++it) {
        oTokens.m_vecRecords.push_back((*it)[1]);
    }
    std::smatch oClosing;
    if (std::regex_search(i_sTrace, oClosing,
                          std::regex("<\\?vaultix-seal (VX3:[A-Za-z0-9+/=]+)\\?>"))) {
        oTokens.m_sClosing = oClosing[1];
    }
    return oTokens;
}

class SealingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sLogDir = m_oDir.file("logs");
        UseConfiguration(TraceConfiguration(m_sLogDir, kPattern));
        m_oManager.SetTraceMode(TRACE_STATUS_ON);
        m_oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
        m_oManager.SetTraceFilePath(m_oDir.file("traces"));
        m_oManager.SetTraceFilenameFormat("trace");
        m_oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
        ASSERT_TRUE(m_oManager.Initialise());
    }
    void TearDown() override { m_oManager.Uninitialise(); }

    void UseConfiguration(const std::string& i_sConfiguration) {
        WriteFile(m_oDir.file("log4cxx.xml"), i_sConfiguration);
    }
    // The content appender of the test configuration, writing through XMLLayout.
    std::string XmlLayoutConfiguration(const std::string& i_sAppender) const {
        std::string sConfiguration = TraceConfiguration(m_sLogDir, kPattern);
        const std::size_t uiAppender = sConfiguration.find("name=\"" + i_sAppender + "\"");
        const std::size_t uiBegin = sConfiguration.find("<layout", uiAppender);
        const std::size_t uiEnd = sConfiguration.find("</layout>", uiBegin) + 9;
        sConfiguration.replace(uiBegin, uiEnd - uiBegin,
                               "<layout class=\"org.apache.log4j.xml.XMLLayout\"/>");
        return sConfiguration;
    }
    // One trace of the messages, each enciphered when i_bCrypt is set; the finished file's text.
    std::string RunTrace(const std::vector<std::string>& i_vecMessages, bool i_bCrypt) {
        // A finished file is never replaced: the earlier trace goes, so that this one is
        // written under the same name.
        std::remove(Target().c_str());
        m_oManager.SetCryptTrace(i_bCrypt);
        m_oManager.ActivateTrace("<Start/>");
        for (const std::string& sMessage : i_vecMessages) {
            m_oManager.Trace("Content", TRACE_LEVEL_INFO, sMessage, "S1", true);
        }
        m_oManager.DeactivateTrace("<End/>", "", "", "");
        return ReadFile(Target());
    }
    std::string Target() const { return m_oDir.file("traces/trace.xml"); }

    TempDir m_oDir;
    Log4cxxReset m_oReset;
    std::string m_sLogDir;
    TestManager m_oManager;
};

TEST_F(SealingTest, EachRecordIsNumberedInItsTraceAndTheSequenceIsClosed) {
    unsigned char aucFingerprint[VAULTIX_FINGERPRINT_LENGTH];
    ASSERT_EQ(0, vaultixKeyFingerprint(KEY, 32, aucFingerprint));
    std::string sPreviousTrace;
    for (int iTrace = 0; iTrace < 2; ++iTrace) {
        SCOPED_TRACE(iTrace);
        const C_Tokens oTokens = FindTokens(RunTrace({"<a/>", "<b/>", "<c/>"}, true));
        ASSERT_EQ(3u, oTokens.m_vecRecords.size());
        ASSERT_FALSE(oTokens.m_sClosing.empty());
        const std::string sTrace = TraceId(Inspect(oTokens.m_vecRecords[0]));
        // Every activation is a trace of its own: a new identifier, numbers from 0 again.
        EXPECT_NE(sPreviousTrace, sTrace);
        sPreviousTrace = sTrace;
        for (std::size_t i = 0; i < 3; ++i) {
            const VaultixTokenInfo oInfo = Inspect(oTokens.m_vecRecords[i]);
            EXPECT_EQ(3, oInfo.iVersion);
            EXPECT_EQ(VAULTIX_RECORD, oInfo.iKind);
            EXPECT_EQ(i, oInfo.uiNumber);
            EXPECT_EQ(sTrace, TraceId(oInfo));
            EXPECT_EQ(0, std::memcmp(aucFingerprint, oInfo.aucFingerprint, sizeof aucFingerprint));
        }
        const VaultixTokenInfo oClosing = Inspect(oTokens.m_sClosing);
        EXPECT_EQ(VAULTIX_CLOSING, oClosing.iKind);
        EXPECT_EQ(3u, oClosing.uiNumber);
        EXPECT_EQ(sTrace, TraceId(oClosing));
        std::string sPlain = "kept";
        EXPECT_TRUE(m_oManager.DecipherData(oTokens.m_sClosing, sPlain));
    }
}

TEST_F(SealingTest, TheHostsOwnTokensAndClearTracesTakeNoPartInTheSequence) {
    m_oManager.SetCryptTrace(true);
    m_oManager.ActivateTrace("<Start/>");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<a/>", "S1", true);
    std::string sFree;
    ASSERT_TRUE(m_oManager.CipherData("the host's own text", sFree));
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<b/>", "S1", true);
    m_oManager.DeactivateTrace("<End/>", "", "", "");
    const C_Tokens oTokens = FindTokens(ReadFile(Target()));
    ASSERT_EQ(2u, oTokens.m_vecRecords.size());
    EXPECT_EQ(1u, Inspect(oTokens.m_vecRecords[1]).uiNumber);
    EXPECT_EQ(2u, Inspect(oTokens.m_sClosing).uiNumber);
    EXPECT_EQ(VAULTIX_FREE, Inspect(sFree).iKind);

    // Without an enciphered record the wrapper document is the plain one, byte for byte.
    RunTrace({"<a/>"}, false);
    EXPECT_EQ(tracemanager::kPlainWrapper, m_oManager.m_sWrapperContent);
}

int s_iHostHandlerCalls = 0;
void HostGeneric(void*, const char*, ...) {
    ++s_iHostHandlerCalls;
}
void HostStructured(void*, xmlErrorPtr) {
    ++s_iHostHandlerCalls;
}

// Sealing reads each header record as XML, whatever the host wrote there: a header that is not
// well-formed reaches none of the host's libxml2 error handlers, and is digested as its bytes.
TEST(SealBinding, HeaderRecordsThatAreNotXmlReachNoneOfTheHostsHandlers) {
    xmlSetGenericErrorFunc(nullptr, HostGeneric);
    xmlSetStructuredErrorFunc(nullptr, HostStructured);
    const std::string sUnclosed = tracemanager::CanonicalHeaderRecord("<Start><unclosed></Start>");
    const std::string sEntity =
        tracemanager::CanonicalHeaderRecord("<End>&undeclared; <!DOCTYPE x></End>");
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    EXPECT_EQ(0, s_iHostHandlerCalls);
    EXPECT_NE(std::string::npos, sUnclosed.find("<Start><unclosed></Start>"));
    EXPECT_NE(sUnclosed, tracemanager::CanonicalHeaderRecord("<Start><unclosed/></Start>"));
    EXPECT_NE(std::string::npos, sEntity.find("&undeclared;"));
}

// Parses without recovery and answers whether the file is well-formed and namespace-well-formed,
// with the namespace of the first "event" element.
bool ParseNamespaceAware(const std::string& i_sPath, std::string& o_sEventNamespace) {
    xmlParserCtxtPtr pContext = xmlNewParserCtxt();
    xmlDocPtr pDoc = xmlCtxtReadFile(pContext, i_sPath.c_str(), nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bGood = pDoc != nullptr && pContext->wellFormed != 0 && pContext->nsWellFormed != 0;
    o_sEventNamespace.clear();
    for (xmlNodePtr pNode = pDoc != nullptr ? xmlDocGetRootElement(pDoc)->children : nullptr;
         pNode != nullptr; pNode = pNode->next) {
        if (pNode->type == XML_ELEMENT_NODE &&
            std::strcmp("event", reinterpret_cast<const char*>(pNode->name)) == 0) {
            o_sEventNamespace =
                pNode->ns != nullptr ? reinterpret_cast<const char*>(pNode->ns->href) : "";
            break;
        }
    }
    xmlFreeDoc(pDoc);
    xmlFreeParserCtxt(pContext);
    return bGood;
}

TEST_F(SealingTest, XmlLayoutOfATraceManagerLoggerDeclaresTheLog4jNamespace) {
    const struct {
        const char* pName;
        std::string sConfiguration;
        bool bDeclared;
    } aCases[] = {
        {"header appender", XmlLayoutConfiguration("HeaderFile"), true},
        {"content appender", XmlLayoutConfiguration("ContentFile"), true},
        {"pattern layouts only", TraceConfiguration(m_sLogDir, kPattern), false},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.pName);
        UseConfiguration(oCase.sConfiguration);
        for (bool bCrypt : {false, true}) {
            const std::string sTrace = RunTrace({"<a>one</a>", "two &amp; three"}, bCrypt);
            const bool bDeclared = sTrace.find("<RTExecLog xmlns:log4j=\"" + kLog4jNamespace +
                                               "\">") != std::string::npos;
            EXPECT_EQ(oCase.bDeclared, bDeclared);
            std::string sNamespace;
            EXPECT_TRUE(ParseNamespaceAware(Target(), sNamespace)) << sTrace;
            if (oCase.bDeclared) {
                EXPECT_EQ(kLog4jNamespace, sNamespace);
            }
        }
    }
}

// tracectl decipher on a trace the library enciphered: a record that is not well-formed comes
// back in an Unparsed element, as text or, for bytes XML cannot carry, as base64.
TEST_F(SealingTest, DecipheredRecordsThatAreNotWellFormedAreCarriedAsUnparsed) {
    const std::string sClear = m_oDir.file("clear.xml");
    const std::string sCommand = std::string(TRACEMANAGER_BINARY_DIR) +
                                 "/tools/tracectl decipher '" + Target() + "' '" + sClear +
                                 "' 2>/dev/null";
    const std::string sBinary("bin\x01\xff\0", 6);
    RunTrace({"<ok>fine</ok>", "a < b & c", sBinary}, true);
    ASSERT_EQ(0, std::system(sCommand.c_str()));
    std::string sText = ReadFile(sClear);
    EXPECT_NE(std::string::npos, sText.find("<Record><ok>fine</ok></Record>")) << sText;
    EXPECT_NE(std::string::npos,
              sText.find("<Record><Unparsed>a &lt; b &amp; c</Unparsed></Record>"));
    EXPECT_NE(std::string::npos,
              sText.find("<Record><Unparsed encoding=\"base64\">YmluAf8A</Unparsed></Record>"));
    std::string sNamespace;
    EXPECT_TRUE(ParseNamespaceAware(sClear, sNamespace));

    // In XMLLayout's CDATA sections: "]]>" split over two sections, bytes XML cannot carry
    // between them.
    UseConfiguration(XmlLayoutConfiguration("ContentFile"));
    RunTrace({"a ]]> b", sBinary}, true);
    ASSERT_EQ(0, std::system(sCommand.c_str()));
    sText = ReadFile(sClear);
    EXPECT_NE(std::string::npos, sText.find("<![CDATA[a ]]]]><![CDATA[> b]]>")) << sText;
    EXPECT_NE(
        std::string::npos,
        sText.find("<![CDATA[]]><Unparsed encoding=\"base64\">YmluAf8A</Unparsed><![CDATA[]]>"));
    EXPECT_TRUE(ParseNamespaceAware(sClear, sNamespace));
    EXPECT_EQ(kLog4jNamespace, sNamespace);
}

} // namespace
