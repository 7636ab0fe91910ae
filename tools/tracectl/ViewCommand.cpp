// `tracectl view`: reads a trace without its DTD and without network, renders it with
// EngineViewer.xsl through libxslt and writes the page.
#include "ViewCommand.h"

#include "C_TraceManager.h"
#include "Commands.h"

#include <CLI/CLI.hpp>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef TRACECTL_DATA_FROM_BIN
#define TRACECTL_DATA_FROM_BIN "../share/tracemanager"
#endif

namespace tracectl {

namespace {

constexpr char kStyleSheetName[] = "EngineViewer.xsl";
// No DTD is loaded (the trace names "Trace.dtd", which nobody supplies), no entity is
// substituted and nothing is fetched from the network.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;
constexpr char kRecordsRoot[] = "RTExecLog";
constexpr char kRecordsNotice[] =
    "This file holds log records, not a finished trace (a log file kept in a .unresolved "
    "folder, for instance).";

struct DocFree {
    void operator()(xmlDoc* i_pDoc) const { xmlFreeDoc(i_pDoc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The first error of a parse, and how many there were; warnings do not count.
struct ParseErrors {
    int m_iCount = 0;
    int m_iLine = 0;
    std::string m_sMessage;

    std::string Describe() const {
        std::string sText = "line " + std::to_string(m_iLine) + ": " + m_sMessage;
        if (m_iCount > 1) {
            sText += " (" + std::to_string(m_iCount - 1) + " more errors)";
        }
        return sText;
    }
};

void CollectParseError(void* io_pErrors, xmlErrorPtr i_pError) {
    auto* pErrors = static_cast<ParseErrors*>(io_pErrors);
    if (i_pError == nullptr || i_pError->level < XML_ERR_ERROR) {
        return;
    }
    if (pErrors->m_iCount++ == 0) {
        pErrors->m_iLine = i_pError->line;
        pErrors->m_sMessage = i_pError->message != nullptr ? i_pError->message : "parse error";
        while (!pErrors->m_sMessage.empty() &&
               (pErrors->m_sMessage.back() == '\n' || pErrors->m_sMessage.back() == ' ')) {
            pErrors->m_sMessage.pop_back();
        }
    }
}

// libxml2 reports through process-wide handlers: routes them to one ParseErrors while it lives.
class ParseErrorCapture {
public:
    explicit ParseErrorCapture(ParseErrors& o_oErrors) {
        xmlSetStructuredErrorFunc(&o_oErrors, CollectParseError);
    }
    ~ParseErrorCapture() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    ParseErrorCapture(const ParseErrorCapture&) = delete;
    ParseErrorCapture& operator=(const ParseErrorCapture&) = delete;
};

// libxslt's messages arrive printf-style, a line in several pieces.
void CollectXsltMessage(void* io_pText, const char* i_sFormat, ...) {
    char acBuffer[1024];
    va_list args;
    va_start(args, i_sFormat);
    std::vsnprintf(acBuffer, sizeof acBuffer, i_sFormat, args);
    va_end(args);
    *static_cast<std::string*>(io_pText) += acBuffer;
}

std::string FirstLine(const std::string& i_sText) {
    const std::size_t uiEnd = i_sText.find('\n');
    return uiEnd == std::string::npos ? i_sText : i_sText.substr(0, uiEnd);
}

bool ReadWholeFile(const std::string& i_sPath, std::string& o_sText, std::string& o_sError) {
    std::error_code oError;
    if (std::filesystem::is_directory(i_sPath, oError)) {
        o_sError = "cannot read " + i_sPath + ": " + std::strerror(EISDIR);
        return false;
    }
    std::ifstream oFile(i_sPath, std::ios::binary);
    if (!oFile.is_open()) {
        o_sError = "cannot read " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream oText;
    oText << oFile.rdbuf();
    if (oFile.bad()) {
        o_sError = "cannot read " + i_sPath;
        return false;
    }
    o_sText = oText.str();
    return true;
}

std::size_t SkipByteOrderMark(const std::string& i_sText) {
    return i_sText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

bool IsXmlSpace(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

// A document starts with an XML declaration or a document type declaration; a log file, a
// sequence of records, starts with its first record.
bool HasProlog(const std::string& i_sText) {
    std::size_t uiPos = SkipByteOrderMark(i_sText);
    while (uiPos < i_sText.size() && IsXmlSpace(i_sText[uiPos])) {
        ++uiPos;
    }
    if (i_sText.compare(uiPos, 9, "<!DOCTYPE") == 0) {
        return true;
    }
    return i_sText.compare(uiPos, 5, "<?xml") == 0 && uiPos + 5 < i_sText.size() &&
           IsXmlSpace(i_sText[uiPos + 5]);
}

bool IsBlank(const std::string& i_sText) {
    for (std::size_t uiPos = SkipByteOrderMark(i_sText); uiPos < i_sText.size(); ++uiPos) {
        if (!IsXmlSpace(i_sText[uiPos])) {
            return false;
        }
    }
    return true;
}

DocPtr Parse(const std::string& i_sText, const std::string& i_sUrl, int i_iOptions,
             ParseErrors& o_oErrors) {
    ParseErrorCapture oCapture(o_oErrors);
    return DocPtr(xmlReadMemory(i_sText.data(), static_cast<int>(i_sText.size()), i_sUrl.c_str(),
                                nullptr, i_iOptions));
}

struct TraceReading {
    DocPtr m_pDoc;
    std::string m_sNotice;  ///< shown at the top of the page; empty when all is well
    std::string m_sProblem; ///< why the page shows only part of the trace, or none of it
};

// Reads the trace strictly; a log file (no prolog) as the records of a trace; and, where that
// fails too, in libxml2's recovery mode, which keeps what it can read.
TraceReading ReadTrace(const std::string& i_sText, const std::string& i_sUrl) {
    TraceReading oReading;
    ParseErrors oErrors;
    oReading.m_pDoc = Parse(i_sText, i_sUrl, kParseOptions, oErrors);
    if (oReading.m_pDoc) {
        return oReading;
    }
    const bool bRecords = !HasProlog(i_sText);
    std::string sWrapped;
    if (bRecords) {
        sWrapped = std::string("<") + kRecordsRoot + ">" +
                   i_sText.substr(SkipByteOrderMark(i_sText)) + "</" + kRecordsRoot + ">";
        ParseErrors oRecordErrors;
        oReading.m_pDoc = Parse(sWrapped, i_sUrl, kParseOptions, oRecordErrors);
        if (oReading.m_pDoc) {
            oReading.m_sNotice = kRecordsNotice;
            return oReading;
        }
        oErrors = oRecordErrors;
    }
    ParseErrors oRecoveryErrors;
    oReading.m_pDoc = Parse(bRecords ? sWrapped : i_sText, i_sUrl,
                            kParseOptions | XML_PARSE_RECOVER, oRecoveryErrors);
    oReading.m_sProblem = "not well-formed XML (" + oErrors.Describe() + ")";
    if (oReading.m_pDoc && xmlDocGetRootElement(oReading.m_pDoc.get()) == nullptr) {
        oReading.m_pDoc.reset();
    }
    if (oReading.m_pDoc) {
        oReading.m_sNotice =
            std::string(bRecords ? "This file holds log records, not a finished trace, and is "
                                 : "This trace is ") +
            oReading.m_sProblem + ". The records below are what could be read; records from line " +
            std::to_string(oErrors.m_iLine) + " on may be missing or incomplete.";
    }
    return oReading;
}

// Text records written without markup run together into one text node between the elements
// around them: each of their lines becomes a text node, and so a row, of its own. The new nodes
// are linked by hand, since libxml2's sibling functions merge adjacent text nodes.
void SplitTextRecords(xmlDoc* io_pDoc) {
    xmlNode* pRoot = xmlDocGetRootElement(io_pDoc);
    for (xmlNode* pNode = pRoot->children; pNode != nullptr;) {
        xmlNode* pNext = pNode->next;
        if (pNode->type == XML_TEXT_NODE && pNode->content != nullptr) {
            std::istringstream oLines(reinterpret_cast<const char*>(pNode->content));
            std::string sLine;
            std::vector<std::string> vecLines;
            while (std::getline(oLines, sLine)) {
                if (!IsBlank(sLine)) {
                    vecLines.push_back(sLine);
                }
            }
            if (vecLines.size() > 1) {
                for (const std::string& sText : vecLines) {
                    xmlNode* pLine =
                        xmlNewDocText(io_pDoc, reinterpret_cast<const xmlChar*>(sText.c_str()));
                    pLine->parent = pRoot;
                    pLine->next = pNode;
                    pLine->prev = pNode->prev;
                    if (pNode->prev != nullptr) {
                        pNode->prev->next = pLine;
                    } else {
                        pRoot->children = pLine;
                    }
                    pNode->prev = pLine;
                }
                xmlUnlinkNode(pNode);
                xmlFreeNode(pNode);
            }
        }
        pNode = pNext;
    }
}

// An XPath string literal of any text, for a style sheet parameter.
std::string XPathLiteral(const std::string& i_sText) {
    if (i_sText.find('\'') == std::string::npos) {
        return "'" + i_sText + "'";
    }
    if (i_sText.find('"') == std::string::npos) {
        return "\"" + i_sText + "\"";
    }
    std::string sExpression = "concat('";
    for (char c : i_sText) {
        if (c == '\'') {
            sExpression += "', \"'\", '";
        } else {
            sExpression.push_back(c);
        }
    }
    return sExpression + "')";
}

struct StyleSheetFree {
    void operator()(xsltStylesheet* i_pStyle) const { xsltFreeStylesheet(i_pStyle); }
};
using StyleSheetPtr = std::unique_ptr<xsltStylesheet, StyleSheetFree>;

StyleSheetPtr LoadStyleSheet(const std::string& i_sPath, std::string& o_sError) {
    ParseErrors oErrors;
    DocPtr pDoc;
    {
        ParseErrorCapture oCapture(oErrors);
        pDoc.reset(xmlReadFile(i_sPath.c_str(), nullptr, kParseOptions));
    }
    if (!pDoc) {
        o_sError = "cannot read the style sheet " + i_sPath +
                   (oErrors.m_iCount > 0 ? " (" + oErrors.Describe() + ")" : "");
        return nullptr;
    }
    std::string sMessages;
    xsltSetGenericErrorFunc(&sMessages, CollectXsltMessage);
    StyleSheetPtr pStyle(xsltParseStylesheetDoc(pDoc.get()));
    xsltSetGenericErrorFunc(nullptr, nullptr);
    if (!pStyle) {
        // On failure the document still belongs to the caller.
        o_sError = "the style sheet " + i_sPath + " is not usable: " + FirstLine(sMessages);
        return nullptr;
    }
    pDoc.release(); // now the style sheet's
    return pStyle;
}

struct TransformContextFree {
    void operator()(xsltTransformContext* i_pContext) const {
        xsltFreeTransformContext(i_pContext);
    }
};
struct SecurityPrefsFree {
    void operator()(xsltSecurityPrefs* i_pPrefs) const { xsltFreeSecurityPrefs(i_pPrefs); }
};

DocPtr Render(xsltStylesheet* i_pStyle, xmlDoc* i_pTrace, const std::string& i_sSource,
              const std::string& i_sNotice, std::string& o_sError) {
    std::unique_ptr<xsltTransformContext, TransformContextFree> pContext(
        xsltNewTransformContext(i_pStyle, i_pTrace));
    std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> pPrefs(xsltNewSecurityPrefs());
    if (!pContext || !pPrefs) {
        o_sError = "out of memory";
        return nullptr;
    }
    // A style sheet given with --xsl may read local files, but writes nothing and reaches no
    // network.
    xsltSetSecurityPrefs(pPrefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(pPrefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(pPrefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(pPrefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(pPrefs.get(), pContext.get());

    const std::string sSource = XPathLiteral(i_sSource);
    const std::string sNotice = XPathLiteral(i_sNotice);
    const char* apParams[] = {"source", sSource.c_str(), "notice", sNotice.c_str(), nullptr};
    std::string sMessages;
    xsltSetGenericErrorFunc(&sMessages, CollectXsltMessage);
    DocPtr pPage(
        xsltApplyStylesheetUser(i_pStyle, i_pTrace, apParams, nullptr, nullptr, pContext.get()));
    xsltSetGenericErrorFunc(nullptr, nullptr);
    if (!pPage || pContext->state != XSLT_STATE_OK) {
        o_sError = "the style sheet failed: " +
                   (sMessages.empty() ? std::string("no result") : FirstLine(sMessages));
        return nullptr;
    }
    return pPage;
}

// The page is written beside its final name and renamed onto it, so that a failure never
// leaves half a page in place of an earlier one.
bool WritePage(xmlDoc* i_pPage, xsltStylesheet* i_pStyle, const std::string& i_sPage,
               std::string& o_sError) {
    if (i_sPage == "-") {
        const bool bWritten = xsltSaveResultToFile(stdout, i_pPage, i_pStyle) >= 0;
        if (std::fflush(stdout) != 0 || !bWritten) {
            o_sError = "cannot write the page to standard output";
            return false;
        }
        return true;
    }
    std::string sTemporary = i_sPage + ".XXXXXX";
    const int iFile = ::mkstemp(sTemporary.data());
    if (iFile < 0) {
        o_sError = "cannot write " + i_sPage + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a page gets the permissions of any new file.
    const mode_t uiMask = ::umask(0);
    ::umask(uiMask);
    ::fchmod(iFile, 0666 & ~uiMask);
    std::FILE* pFile = ::fdopen(iFile, "wb");
    if (pFile == nullptr) {
        ::close(iFile);
        std::remove(sTemporary.c_str());
        o_sError = "cannot write " + i_sPage + ": " + std::strerror(errno);
        return false;
    }
    const bool bWritten = xsltSaveResultToFile(pFile, i_pPage, i_pStyle) >= 0;
    const bool bClosed = std::fclose(pFile) == 0;
    if (!bWritten || !bClosed || std::rename(sTemporary.c_str(), i_sPage.c_str()) != 0) {
        o_sError = "cannot write " + i_sPage + ": " + std::strerror(errno);
        std::remove(sTemporary.c_str());
        return false;
    }
    return true;
}

// Deciphers the trace into a private temporary copy and reads that copy back.
bool ReadDeciphered(const std::string& i_sTrace, std::string& o_sText, std::string& o_sError) {
    // The cipher library tells no missing file from a wrong key: the trace is checked first.
    std::string sClear;
    if (!ReadWholeFile(i_sTrace, sClear, o_sError)) {
        return false;
    }
    const char* sRoot = std::getenv("TMPDIR");
    std::string sCopy =
        std::string(sRoot != nullptr && *sRoot != '\0' ? sRoot : "/tmp") + "/tracectl-view-XXXXXX";
    const int iFile = ::mkstemp(sCopy.data());
    if (iFile < 0) {
        o_sError = "cannot make a temporary copy of " + i_sTrace + ": " + std::strerror(errno);
        return false;
    }
    ::close(iFile);
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    bool bDone = oManager.Initialise();
    if (!bDone) {
        o_sError = "the cipher library cannot be opened";
    } else {
        bDone = oManager.DecipherFile(i_sTrace, sCopy);
        oManager.Uninitialise();
        if (!bDone) {
            o_sError = "cannot decipher " + i_sTrace +
                       " (a record was enciphered with another key, or is damaged)";
        }
    }
    if (bDone) {
        bDone = ReadWholeFile(sCopy, o_sText, o_sError);
    }
    std::remove(sCopy.c_str());
    return bDone;
}

bool EndsWith(const std::string& i_sText, const std::string& i_sEnd) {
    return i_sText.size() >= i_sEnd.size() &&
           i_sText.compare(i_sText.size() - i_sEnd.size(), i_sEnd.size(), i_sEnd) == 0;
}

std::string FindStyleSheet(const std::string& i_sGiven, std::string& o_sError) {
    if (!i_sGiven.empty()) {
        if (!std::ifstream(i_sGiven).is_open()) {
            o_sError = "cannot read the style sheet " + i_sGiven;
            return "";
        }
        return i_sGiven;
    }
    std::string sPlaces;
    for (const std::string& sPlace : StyleSheetPlaces()) {
        std::error_code oError;
        if (std::filesystem::is_regular_file(sPlace, oError)) {
            return sPlace;
        }
        sPlaces += (sPlaces.empty() ? "" : ", ") + sPlace;
    }
    o_sError = std::string("cannot find ") + kStyleSheetName + " (looked for " + sPlaces +
               "); name one with --xsl";
    return "";
}

} // namespace

std::string DefaultPagePath(const std::string& i_sTrace) {
    if (EndsWith(i_sTrace, ".xml")) {
        return i_sTrace.substr(0, i_sTrace.size() - 4) + ".html";
    }
    return i_sTrace + ".html";
}

std::vector<std::string> StyleSheetPlaces() {
    std::vector<std::string> vecPlaces;
    std::error_code oError;
    const std::filesystem::path oExecutable =
        std::filesystem::read_symlink("/proc/self/exe", oError);
    if (!oError) {
        // An absolute data directory replaces the executable's directory here.
        vecPlaces.push_back((oExecutable.parent_path() / TRACECTL_DATA_FROM_BIN / kStyleSheetName)
                                .lexically_normal()
                                .string());
    }
#ifdef TRACECTL_SOURCE_CONFIG_DIR
    vecPlaces.push_back(std::string(TRACECTL_SOURCE_CONFIG_DIR) + "/" + kStyleSheetName);
#endif
    return vecPlaces;
}

int RunView(const ViewOptions& i_oOptions) {
    const std::string sPage =
        i_oOptions.m_sPage.empty() ? DefaultPagePath(i_oOptions.m_sTrace) : i_oOptions.m_sPage;
    std::error_code oError;
    if (sPage != "-" && std::filesystem::equivalent(i_oOptions.m_sTrace, sPage, oError)) {
        PrintError("the page " + sPage + " would overwrite the trace");
        return kExitUsage;
    }
    std::string sError;
    const std::string sStyleSheet = FindStyleSheet(i_oOptions.m_sStyleSheet, sError);
    if (sStyleSheet.empty()) {
        PrintError(sError);
        return kExitFailed;
    }

    std::string sText;
    const bool bRead = i_oOptions.m_bDecipher ? ReadDeciphered(i_oOptions.m_sTrace, sText, sError)
                                              : ReadWholeFile(i_oOptions.m_sTrace, sText, sError);
    if (!bRead) {
        PrintError(sError);
        return kExitFailed;
    }
    if (IsBlank(sText)) {
        PrintError(i_oOptions.m_sTrace + " is empty; no page written");
        return kExitFailed;
    }
    if (sText.size() > INT_MAX - 64) {
        PrintError(i_oOptions.m_sTrace + " is too large to be shown");
        return kExitFailed;
    }

    xmlInitParser();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    StyleSheetPtr pStyle = LoadStyleSheet(sStyleSheet, sError);
    if (!pStyle) {
        PrintError(sError);
        return kExitFailed;
    }
    TraceReading oReading = ReadTrace(sText, i_oOptions.m_sTrace);
    if (!oReading.m_pDoc) {
        PrintError(i_oOptions.m_sTrace + " is " + oReading.m_sProblem + "; no page written");
        return kExitFailed;
    }
    SplitTextRecords(oReading.m_pDoc.get());
    const std::string sSource = std::filesystem::path(i_oOptions.m_sTrace).filename().string();
    DocPtr pPage = Render(pStyle.get(), oReading.m_pDoc.get(), sSource, oReading.m_sNotice, sError);
    if (!pPage || !WritePage(pPage.get(), pStyle.get(), sPage, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    if (sPage != "-") {
        std::cout << sPage << std::endl;
    }
    if (!oReading.m_sProblem.empty()) {
        PrintError(i_oOptions.m_sTrace + " is " + oReading.m_sProblem + "; the page shows " +
                   "only what could be read");
        return kExitFailed;
    }
    return kExitOk;
}

void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode) {
    auto pOptions = std::make_shared<ViewOptions>();
    CLI::App* pView = io_oApp.add_subcommand(
        "view", "Render a trace file as an HTML page that can be read and filtered in a browser");
    pView->add_option("TRACE", pOptions->m_sTrace, "The trace file (or a kept log file)")
        ->required();
    pView->add_option("-o,--output", pOptions->m_sPage,
                      "The page to write; '-' for standard output (default: TRACE with .html "
                      "in place of .xml)");
    pView->add_option("--xsl", pOptions->m_sStyleSheet,
                      "Style sheet to apply (default: the installed EngineViewer.xsl)");
    pView->add_flag("--decipher", pOptions->m_bDecipher,
                    "Decipher enciphered records first, with this build's key");
    pView->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunView(*pOptions); });
}

} // namespace tracectl
