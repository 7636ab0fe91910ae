// A page made by a style sheet given to `tracectl view --xsl`: the whole trace read into a
// tree and transformed by libxslt, which may read local files but writes none and reaches no
// network.
#include "StyleSheetView.h"

#include "TraceReading.h"
#include "ViewCommand.h"
#include "common/Commands.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tracectl {

namespace {

// libxslt's messages arrive printf-style, a line in several pieces.
__attribute__((format(printf, 2, 3))) void CollectXsltMessage(void* io_pText, const char* i_sFormat,
                                                              ...) {
    // A piece longer than 1023 characters is cut; the pieces are joined in the string that was
    // registered with the callback.
    char acBuffer[1024];
    va_list args;
    va_start(args, i_sFormat);
    std::vsnprintf(acBuffer, sizeof acBuffer, i_sFormat, args);
    va_end(args);
    *static_cast<std::string*>(io_pText) += acBuffer;
}

// Keeps an error to one line, since libxslt's messages may run over several.
std::string FirstLine(const std::string& i_sText) {
    const std::size_t uiEnd = i_sText.find('\n');
    return uiEnd == std::string::npos ? i_sText : i_sText.substr(0, uiEnd);
}

// An XPath string literal of any text, for a style sheet parameter.
std::string XPathLiteral(const std::string& i_sText) {
    // XPath 1.0 literals have no escape character, so the text is put in whichever quote it does
    // not contain.
    if (i_sText.find('\'') == std::string::npos) {
        return "'" + i_sText + "'";
    }
    if (i_sText.find('"') == std::string::npos) {
        return "\"" + i_sText + "\"";
    }
    // With both quotes in the text, it is split at each single quote: a'b"c becomes concat('a',
    // "'", 'b"c'). There is at least one split here, so concat gets the two or more arguments it
    // requires.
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

// Parses the file as XML, then compiles it. The result owns the document, so the caller frees only
// the style sheet.
StyleSheetPtr LoadStyleSheet(const std::string& i_sPath, std::string& o_sError) {
    ParseErrors oErrors;
    DocPtr pDoc;
    {
        // The capture is limited to this block, so it is over before the errors are read below.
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
    // Passing null brings back libxslt's default handler. It has to happen before sMessages goes
    // out of scope, or a later message would write to a dead string.
    xsltSetGenericErrorFunc(nullptr, nullptr);
    if (!pStyle) {
        // On failure the document still belongs to the caller.
        o_sError = "the style sheet " + i_sPath + " is not usable: " + FirstLine(sMessages);
        return nullptr;
    }
    // Without the release the document would be freed twice, here and with the style sheet.
    static_cast<void>(pDoc.release()); // now the style sheet's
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

// Runs the style sheet over the tree with the parameters source and notice. Returns null with
// o_sError set when there is no result or the transformation did not end well.
DocPtr Render(xsltStylesheet* i_pStyle, xmlDoc* i_pTrace, const std::string& i_sSource,
              const std::string& i_sNotice, std::string& o_sError) {
    // The context only refers to the preferences and does not own them, so both are held here
    // until the transformation is over.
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
    // Must precede the transformation, which checks the preferences found in its context.
    xsltSetCtxtSecurityPrefs(pPrefs.get(), pContext.get());

    // libxslt evaluates these parameters as XPath expressions, so plain text has to be quoted as a
    // literal. The strings are named because apParams keeps only pointers into them.
    const std::string sSource = XPathLiteral(i_sSource);
    const std::string sNotice = XPathLiteral(i_sNotice);
    // Name and value in turn, ended by a null pointer.
    const char* apParams[] = {"source", sSource.c_str(), "notice", sNotice.c_str(), nullptr};
    std::string sMessages;
    xsltSetGenericErrorFunc(&sMessages, CollectXsltMessage);
    DocPtr pPage(
        xsltApplyStylesheetUser(i_pStyle, i_pTrace, apParams, nullptr, nullptr, pContext.get()));
    xsltSetGenericErrorFunc(nullptr, nullptr);
    // A page alone is no proof of success: an xsl:message with terminate="yes" stops the run and
    // may leave a partial result, which only the state shows.
    if (!pPage || pContext->state != XSLT_STATE_OK) {
        o_sError = "the style sheet failed: " +
                   (sMessages.empty() ? std::string("no result") : FirstLine(sMessages));
        return nullptr;
    }
    return pPage;
}

} // namespace

int RunStyleSheetView(const std::string& i_sTrace, const std::string& i_sShownName,
                      const std::string& i_sStyleSheet, C_OutputWriter& io_oPage,
                      std::string& o_sProblem) {
    // Tried first, so that a wrong path is reported before a large trace is read.
    if (!std::ifstream(i_sStyleSheet).is_open()) {
        PrintError("cannot read the style sheet " + i_sStyleSheet);
        return kExitFailed;
    }
    std::string sText;
    std::string sError;
    bool bTooLarge = false;
    // The tree needs the whole trace in memory, hence the limit. Too large exits with
    // kExitRefused, any other read failure with kExitNoInput.
    if (!ReadWholeFile(i_sTrace, kStyleSheetTraceLimit, sText, bTooLarge, sError)) {
        PrintError(bTooLarge ? sError + ": a style sheet needs the whole trace in memory; " +
                                   "without --xsl, tracectl view reads a trace of any size"
                             : sError);
        return bTooLarge ? kExitRefused : kExitNoInput;
    }
    if (IsBlank(sText)) {
        PrintError(i_sShownName + " is empty; no page written");
        return kExitFailed;
    }

    xmlInitParser();
    // Set for the whole process before the first parse, so that neither the style sheet nor the
    // trace loads an external entity over the network.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    StyleSheetPtr pStyle = LoadStyleSheet(i_sStyleSheet, sError);
    if (!pStyle) {
        PrintError(sError);
        return kExitFailed;
    }
    TraceReading oReading = ReadTrace(sText, i_sTrace);
    // The tree is built, so the text is freed before the transformation needs memory of its own.
    std::string().swap(sText);
    // A refusal is looked at before the tree, so it stops the run whether or not there is one.
    if (!oReading.m_sRefusal.empty()) {
        PrintError(i_sShownName + " is refused: it " + oReading.m_sRefusal + "; no page written");
        return kExitRefused;
    }
    if (!oReading.m_pDoc) {
        PrintError(i_sShownName + " is " + oReading.m_sProblem + "; no page written");
        return kExitFailed;
    }
    // Has to come before Render, so that the style sheet sees the tree as this call leaves it.
    SplitTextRecords(oReading.m_pDoc.get());
    // Only the file name reaches the page: /logs/a.xml is shown as a.xml.
    const std::string sSource = std::filesystem::path(i_sShownName).filename().string();
    DocPtr pPage = Render(pStyle.get(), oReading.m_pDoc.get(), sSource, oReading.m_sNotice, sError);
    if (!pPage) {
        PrintError(sError);
        return kExitFailed;
    }
    // The style sheet is passed again because its xsl:output settings decide how the result is
    // written.
    if (xsltSaveResultToFile(io_oPage.File(), pPage.get(), pStyle.get()) < 0) {
        PrintError("cannot write the page");
        return kExitFailed;
    }
    // The trace may have a problem and still yield a tree; the page is then written, and the
    // caller gets the problem along with kExitOk.
    o_sProblem = oReading.m_sProblem;
    return kExitOk;
}

} // namespace tracectl
