// Runs the translator on the XML 1.0 tests of the W3C conformance suite and compares each
// translated file, read back, with libxml2's own SAX1 reading of the test file.
//
//   conformance_check LISTING SUITE_DIR WORK_DIR
//
// LISTING is the suite's flattened test list, SUITE_DIR the folder its xml:base values are
// relative to. Every document with external entities is compared with libxml2's reading with the
// entities substituted, text declarations and encodings of the entity files included. Differences
// that the translator makes on purpose are counted, not failed: the line feed written after a
// comment or an instruction, and an entity that cannot be loaded (a failure, where libxml2 only
// warns). Ends with "N passed, N failed".
#include "xml/C_Parser.h"

#include "DebugStream.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// The events of one reading, one per line; text runs are joined, whatever way the parser split
/// them (character data, white space, CDATA sections).
struct Reading {
    std::vector<std::string> m_vecEvents;
    std::string m_sText;
    bool m_bSkipLineFeed = false;
    bool m_bTranslated = false;
    bool m_bEntityNotLoaded = false;
    bool m_bExternalEntities = false;
    bool m_bError = false;

    void FlushText() {
        if (!m_sText.empty()) {
            m_vecEvents.push_back("T " + m_sText);
            m_sText.clear();
        }
    }
    void Add(std::string i_sEvent) {
        FlushText();
        m_vecEvents.push_back(std::move(i_sEvent));
        m_bSkipLineFeed = false;
    }
};

Reading* s_pReading = nullptr;

std::string Str(const xmlChar* i_sText) {
    return i_sText != nullptr ? reinterpret_cast<const char*>(i_sText) : "";
}

void OnStartElement(void*, const xmlChar* i_sName, const xmlChar** i_pAttributes) {
    std::string sEvent = "S " + Str(i_sName);
    for (const xmlChar** p = i_pAttributes; p != nullptr && *p != nullptr; p += 2) {
        sEvent += " " + Str(p[0]) + "=[" + Str(p[1]) + "]";
    }
    s_pReading->Add(sEvent);
}

void OnEndElement(void*, const xmlChar* i_sName) {
    s_pReading->Add("E " + Str(i_sName));
}

void OnCharacters(void*, const xmlChar* i_pBytes, int i_iCount) {
    Reading& oReading = *s_pReading;
    std::size_t uiStart = 0;
    // The translator ends each comment and instruction with a line feed of its own.
    if (oReading.m_bSkipLineFeed && i_iCount > 0 && i_pBytes[0] == '\n') {
        uiStart = 1;
    }
    oReading.m_bSkipLineFeed = false;
    oReading.m_sText.append(reinterpret_cast<const char*>(i_pBytes) + uiStart,
                            static_cast<std::size_t>(i_iCount) - uiStart);
}

void OnComment(void* i_pContext, const xmlChar* i_sText) {
    if (static_cast<xmlParserCtxtPtr>(i_pContext)->inSubset != 0) {
        return;
    }
    s_pReading->Add("C " + Str(i_sText));
    s_pReading->m_bSkipLineFeed = s_pReading->m_bTranslated;
}

void OnInstruction(void* i_pContext, const xmlChar* i_sTarget, const xmlChar* i_sData) {
    auto* pContext = static_cast<xmlParserCtxtPtr>(i_pContext);
    if (pContext->inSubset != 0) {
        return;
    }
    s_pReading->Add("P " + Str(i_sTarget) + " " + Str(i_sData));
    s_pReading->m_bSkipLineFeed = s_pReading->m_bTranslated;
}

void OnEntityDeclaration(void* i_pContext, const xmlChar* i_sName, int i_iType,
                         const xmlChar* i_sPublicId, const xmlChar* i_sSystemId,
                         xmlChar* i_sContent) {
    if (i_iType == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
        s_pReading->m_bExternalEntities = true;
    }
    xmlSAX2EntityDecl(i_pContext, i_sName, i_iType, i_sPublicId, i_sSystemId, i_sContent);
}

void OnWarning(void*, const char* i_sFormat, ...) {
    if (std::strstr(i_sFormat, "failed to load") != nullptr) {
        s_pReading->m_bEntityNotLoaded = true;
    }
}

void OnError(void*, const char*, ...) {
    s_pReading->m_bError = true;
}

void Silent(void*, const char*, ...) {}

xmlSAXHandler MakeHandlers() {
    xmlSAXHandler oHandlers{};
    xmlSAXVersion(&oHandlers, 1);
    oHandlers.startElement = OnStartElement;
    oHandlers.endElement = OnEndElement;
    oHandlers.characters = OnCharacters;
    oHandlers.ignorableWhitespace = OnCharacters;
    oHandlers.cdataBlock = OnCharacters;
    oHandlers.comment = OnComment;
    oHandlers.processingInstruction = OnInstruction;
    oHandlers.reference = nullptr;
    oHandlers.entityDecl = OnEntityDeclaration;
    oHandlers.warning = OnWarning;
    oHandlers.error = OnError;
    oHandlers.fatalError = OnError;
    oHandlers.initialized = 0;
    return oHandlers;
}

/// libxml2's SAX1 reading of a file, with entity substitution as the translator asks for it.
bool Read(const std::string& i_sPath, bool i_bTranslated, Reading& o_oReading) {
    static xmlSAXHandler s_oHandlers = MakeHandlers();
    o_oReading = Reading();
    o_oReading.m_bTranslated = i_bTranslated;
    s_pReading = &o_oReading;
    xmlParserCtxtPtr pContext = xmlCreateURLParserCtxt(i_sPath.c_str(), 0);
    if (pContext == nullptr) {
        return false;
    }
    xmlCtxtUseOptions(pContext, XML_PARSE_NOENT | XML_PARSE_HUGE | XML_PARSE_NONET);
    xmlSAXHandlerPtr pDefault = pContext->sax;
    pContext->sax = &s_oHandlers;
    xmlParseDocument(pContext);
    // libxml2's own verdict: errors that leave the document well-formed do not refuse it.
    const bool bWellFormed = pContext->wellFormed != 0;
    pContext->sax = pDefault;
    xmlFreeDoc(pContext->myDoc);
    pContext->myDoc = nullptr;
    xmlFreeParserCtxt(pContext);
    o_oReading.FlushText();
    s_pReading = nullptr;
    return bWellFormed;
}

std::string Attribute(xmlNodePtr i_pNode, const char* i_sName) {
    xmlChar* sValue = xmlGetProp(i_pNode, reinterpret_cast<const xmlChar*>(i_sName));
    std::string sResult = Str(sValue);
    xmlFree(sValue);
    return sResult;
}

/// The base of a test: the xml:base values of its ancestors, outermost first.
std::string Base(xmlNodePtr i_pNode) {
    std::string sBase;
    for (xmlNodePtr pNode = i_pNode->parent; pNode != nullptr && pNode->type == XML_ELEMENT_NODE;
         pNode = pNode->parent) {
        xmlChar* sValue =
            xmlGetNsProp(pNode, reinterpret_cast<const xmlChar*>("base"), XML_XML_NAMESPACE);
        if (sValue != nullptr) {
            sBase = Str(sValue) + sBase;
            xmlFree(sValue);
        }
    }
    return sBase;
}

void CollectTests(xmlNodePtr i_pNode, std::vector<xmlNodePtr>& o_vecTests) {
    for (xmlNodePtr pNode = i_pNode; pNode != nullptr; pNode = pNode->next) {
        if (pNode->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (std::strcmp(reinterpret_cast<const char*>(pNode->name), "TEST") == 0) {
            o_vecTests.push_back(pNode);
        } else {
            CollectTests(pNode->children, o_vecTests);
        }
    }
}

bool IsXml10(xmlNodePtr i_pTest) {
    const std::string sVersion = Attribute(i_pTest, "VERSION");
    const std::string sRecommendation = Attribute(i_pTest, "RECOMMENDATION");
    return sVersion.find("1.1") == std::string::npos && sRecommendation != "XML1.1" &&
           sRecommendation != "NS1.1";
}

std::string FirstDifference(const std::vector<std::string>& i_vecExpected,
                            const std::vector<std::string>& i_vecActual) {
    std::size_t i = 0;
    while (i < i_vecExpected.size() && i < i_vecActual.size() &&
           i_vecExpected[i] == i_vecActual[i]) {
        ++i;
    }
    const std::string sExpected = i < i_vecExpected.size() ? i_vecExpected[i] : "(end)";
    const std::string sActual = i < i_vecActual.size() ? i_vecActual[i] : "(end)";
    return "event " + std::to_string(i) + ": libxml2 [" + sExpected + "], translated [" + sActual +
           "]";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: conformance_check LISTING SUITE_DIR WORK_DIR\n";
        return 2;
    }
    const std::string sSuiteDir = std::string(argv[2]) + "/";
    const std::string sTarget = std::string(argv[3]) + "/translated.xml";
    std::vector<std::string> vecLines;
    DebugStream::SetSink([&vecLines](const std::string&, const std::string& i_sLine) {
        vecLines.push_back(i_sLine);
    });

    // libxml2's messages of the reference readings are of no interest; the translator's own go
    // to the diagnostic stream, and anything it writes on stderr fails its test.
    xmlSetGenericErrorFunc(nullptr, Silent);
    const std::string sStderrFile = std::string(argv[3]) + "/stderr.txt";
    const int iStderrFile = open(sStderrFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (iStderrFile < 0 || dup2(iStderrFile, 2) < 0) {
        std::cerr << "cannot capture stderr\n";
        return 2;
    }

    xmlDocPtr pListing = xmlReadFile(argv[1], nullptr, XML_PARSE_NONET);
    if (pListing == nullptr) {
        std::cerr << "cannot read the test list " << argv[1] << "\n";
        return 2;
    }
    std::vector<xmlNodePtr> vecTests;
    CollectTests(xmlDocGetRootElement(pListing), vecTests);

    std::map<std::string, int> mapCounts;
    int iPassed = 0;
    int iFailed = 0;
    for (xmlNodePtr pTest : vecTests) {
        if (!IsXml10(pTest)) {
            ++mapCounts["not XML 1.0, not run"];
            continue;
        }
        const std::string sId = Attribute(pTest, "ID");
        const std::string sPath = sSuiteDir + Base(pTest) + Attribute(pTest, "URI");
        Reading oExpected;
        const bool bLibxmlReads = Read(sPath, false, oExpected);
        vecLines.clear();
        const int iResult = parse_and_translate(sPath.c_str(), sTarget.c_str());
        DebugStream::Flush();
        const bool bWroteOnStderr = lseek(iStderrFile, 0, SEEK_END) != 0;
        std::string sFailure;
        if (bWroteOnStderr) {
            sFailure = "the translator wrote on stderr";
            if (ftruncate(iStderrFile, 0) != 0) {
                return 2;
            }
        } else if (!bLibxmlReads) {
            if (iResult == XML_RETOUR_OK) {
                sFailure = "libxml2 refuses the test file, the translator does not";
            } else {
                ++mapCounts["refused by both"];
            }
        } else if (iResult != XML_RETOUR_OK) {
            std::string sLines;
            for (const std::string& sLine : vecLines) {
                sLines += sLine + " | ";
            }
            if (oExpected.m_bEntityNotLoaded &&
                sLines.find("could not be loaded") != std::string::npos) {
                ++mapCounts["entity that cannot be loaded, refused on purpose"];
            } else {
                sFailure = "the translator refuses what libxml2 reads: " + sLines;
            }
        } else {
            Reading oActual;
            if (!Read(sTarget, true, oActual)) {
                sFailure = "the translated file is not well-formed";
            } else if (oActual.m_vecEvents != oExpected.m_vecEvents) {
                // Where libxml2 reads otherwise than the suite says (the base of an entity
                // declared through parameter entities, E18), the suite's own output decides.
                const std::string sOutput = Attribute(pTest, "OUTPUT");
                Reading oOutput;
                if (!sOutput.empty() && Read(sSuiteDir + Base(pTest) + sOutput, false, oOutput) &&
                    oOutput.m_vecEvents == oActual.m_vecEvents) {
                    ++mapCounts["read as the suite's output says, where libxml2 differs"];
                } else {
                    sFailure = FirstDifference(oExpected.m_vecEvents, oActual.m_vecEvents);
                }
            } else if (oExpected.m_bExternalEntities) {
                ++mapCounts["with external entities, read back as libxml2 reads them substituted"];
            } else {
                ++mapCounts["read back as libxml2 reads the test file"];
            }
        }
        if (sFailure.empty()) {
            ++iPassed;
        } else {
            ++iFailed;
            std::cout << "FAIL " << sId << " (" << Attribute(pTest, "TYPE") << ", " << sPath
                      << "): " << sFailure << "\n";
        }
    }
    xmlFreeDoc(pListing);
    for (const auto& oCount : mapCounts) {
        std::cout << oCount.second << " " << oCount.first << "\n";
    }
    std::cout << "conformance: " << iPassed << " passed, " << iFailed << " failed\n";
    return iFailed == 0 ? 0 : 1;
}
