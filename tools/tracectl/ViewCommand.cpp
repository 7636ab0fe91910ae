// `tracectl view`: reads a trace without its DTD and without network, renders it with
// EngineViewer.xsl through libxslt and writes the page.
#include "ViewCommand.h"

#include "TraceReading.h"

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
