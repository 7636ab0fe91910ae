// Reading a whole trace into a tree: without its DTD, without entities and without network.
#include "TraceReading.h"

#include "TraceNames.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tracectl {

namespace {

// Turns the whole text of a trace into a libxml2 tree through ever more lenient attempts: a strict
// parse, then the text wrapped in a root element when it has no prolog, then libxml2's recovery
// mode. Each attempt has its own parser context, and its errors are routed to a ParseErrors for
// just that long. A refusal string runs through all attempts, and once it is set no tree is
// returned. ReadTrace decides which notice or problem goes with the tree; SplitTextRecords is a
// separate later step on a tree that has a root.
constexpr char kRecordsNotice[] =
    "This file holds log records, not a finished trace (a log file kept in a .unresolved "
    "folder, for instance).";

// Keeps the line and text of the first error, since later ones are often its consequences, and
// goes on counting. Three errors leave a count of 3, which Describe() turns into the first message
// and "(2 more errors)".
void CollectParseError(void* io_pErrors, xmlErrorPtr i_pError) {
    auto* pErrors = static_cast<ParseErrors*>(io_pErrors);
    if (i_pError == nullptr || i_pError->level < XML_ERR_ERROR) {
        return;
    }
    if (pErrors->m_iCount++ == 0) {
        pErrors->m_iLine = i_pError->line;
        pErrors->m_sMessage = i_pError->message != nullptr ? i_pError->message : "parse error";
        // libxml2 ends its messages with a line break, which would split the sentence that
        // Describe() puts them into.
        while (!pErrors->m_sMessage.empty() &&
               (pErrors->m_sMessage.back() == '\n' || pErrors->m_sMessage.back() == ' ')) {
            pErrors->m_sMessage.pop_back();
        }
    }
}

std::size_t SkipByteOrderMark(const std::string& i_sText) {
    // On a text shorter than three bytes compare() sees what there is, finds it unequal and gives
    // 0, so an empty text needs no check.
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
    // The white space after the name matters: "<?xml-stylesheet" starts with the same five
    // characters but is no XML declaration.
    return i_sText.compare(uiPos, 5, "<?xml") == 0 && uiPos + 5 < i_sText.size() &&
           IsXmlSpace(i_sText[uiPos + 5]);
}

// The tree builder's own entity declaration handler, replaced: the first declaration stops the
// parser, so that nothing declared is ever expanded.
void RefuseEntity(void* io_pContext, const xmlChar* i_pName, int, const xmlChar*, const xmlChar*,
                  xmlChar*) {
    auto* pContext = static_cast<xmlParserCtxt*>(io_pContext);
    auto* pRefusal = static_cast<std::string*>(pContext->_private);
    if (pRefusal->empty()) {
        *pRefusal = std::string("declares the entity \"") + reinterpret_cast<const char*>(i_pName) +
                    "\" (a finished trace declares none)";
    }
    xmlStopParser(pContext);
}

// Declarations stand in the internal subset of the document type declaration, before the
// root element: found there, the text is refused before libxml2 sees it. The parser's own
// handler stays as the last word, for a subset that hides its end in a comment.
bool DeclaresEntity(const std::string& i_sText, std::string& o_sRefusal) {
    const std::size_t uiDoctype = i_sText.find("<!DOCTYPE");
    if (uiDoctype == std::string::npos) {
        return false;
    }
    const std::size_t uiEntity = i_sText.find("<!ENTITY", uiDoctype);
    // "]>" ends the internal subset, so a match behind it is content, such as a logged text.
    // Without any "]>" find() gives npos, the largest value, and the declaration counts.
    if (uiEntity == std::string::npos || uiEntity > i_sText.find("]>", uiDoctype)) {
        return false;
    }
    std::size_t uiName = uiEntity + 8;
    // Skipping '%' as well finds the name of a parameter entity: <!ENTITY % a "x"> is reported as
    // "a". The loop below stops after 64 bytes to keep the message short.
    while (uiName < i_sText.size() && (IsXmlSpace(i_sText[uiName]) || i_sText[uiName] == '%')) {
        ++uiName;
    }
    std::size_t uiEnd = uiName;
    while (uiEnd < i_sText.size() && uiEnd - uiName < 64 && !IsXmlSpace(i_sText[uiEnd]) &&
           i_sText[uiEnd] != '"' && i_sText[uiEnd] != '\'' && i_sText[uiEnd] != '>') {
        ++uiEnd;
    }
    o_sRefusal = "declares the entity \"" + i_sText.substr(uiName, uiEnd - uiName) +
                 "\" (a finished trace declares none)";
    return true;
}

DocPtr Parse(const std::string& i_sText, const std::string& i_sUrl, int i_iOptions,
             ParseErrors& o_oErrors, std::string& o_sRefusal) {
    // Set before the context exists, so that an error from creating it is collected too.
    ParseErrorCapture oCapture(o_oErrors);
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> pContext(
        xmlCreateMemoryParserCtxt(i_sText.data(), static_cast<int>(i_sText.size())),
        xmlFreeParserCtxt);
    if (!pContext || pContext->sax == nullptr) {
        return nullptr;
    }
    xmlCtxtUseOptions(pContext.get(), i_iOptions);
    pContext->sax->entityDecl = RefuseEntity;
    pContext->_private = &o_sRefusal;
    xmlParseDocument(pContext.get());
    // xmlFreeParserCtxt leaves myDoc alone, so DocPtr takes it over at once: the returns below
    // then free a rejected tree. Clearing myDoc leaves a single owner.
    DocPtr pDoc(pContext->myDoc);
    pContext->myDoc = nullptr;
    // Recovery keeps a malformed tree, but a refusal still discards it in the test below.
    const bool bKept = pContext->wellFormed != 0 || (i_iOptions & XML_PARSE_RECOVER) != 0;
    if (!o_sRefusal.empty() || !bKept) {
        return nullptr;
    }
    if (pDoc && pDoc->URL == nullptr) {
        // xmlFreeDoc frees the URL with the document, hence a copy from libxml2's own allocator.
        pDoc->URL = xmlStrdup(reinterpret_cast<const xmlChar*>(i_sUrl.c_str()));
    }
    return pDoc;
}

} // namespace

ParseErrorCapture::ParseErrorCapture(ParseErrors& o_oErrors) {
    xmlSetStructuredErrorFunc(&o_oErrors, CollectParseError);
}

ParseErrorCapture::~ParseErrorCapture() {
    // Clears the handler and does not bring back an earlier one, so captures must not be nested.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

bool ReadWholeFile(const std::string& i_sPath, std::size_t i_uiLimit, std::string& o_sText,
                   bool& o_bTooLarge, std::string& o_sError) {
    o_bTooLarge = false;
    std::error_code oError;
    // Opening a directory as a stream can succeed and fail later at the first read, so it is ruled
    // out here with a message of its own.
    if (std::filesystem::is_directory(i_sPath, oError)) {
        o_sError = "cannot read " + i_sPath + ": " + std::strerror(EISDIR);
        return false;
    }
    std::ifstream oFile(i_sPath, std::ios::binary);
    if (!oFile.is_open()) {
        o_sError = "cannot read " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    // Read in pieces up to the limit, never more: the file may be endless (/dev/zero).
    o_sText.clear();
    std::vector<char> vecBuffer(std::size_t{1024} * 1024);
    while (oFile) {
        oFile.read(vecBuffer.data(), static_cast<std::streamsize>(vecBuffer.size()));
        const std::size_t uiRead = static_cast<std::size_t>(oFile.gcount());
        // Tested before the piece is appended, so the text never outgrows the limit; a file of
        // exactly i_uiLimit bytes still passes. The last, short read sets the stream's fail state,
        // yet gcount() tells what it got: 2.5 MB arrive as 1, 1 and 0.5 MB.
        if (o_sText.size() + uiRead > i_uiLimit) {
            o_bTooLarge = true;
            o_sError = i_sPath + " is larger than " +
                       std::to_string(i_uiLimit / (std::size_t{1024} * 1024)) + " MB";
            o_sText.clear();
            return false;
        }
        o_sText.append(vecBuffer.data(), uiRead);
    }
    // Reaching the end sets the eof and fail bits, which is the normal way out of the loop; the
    // bad bit marks a real read error.
    if (oFile.bad()) {
        o_sError = "cannot read " + i_sPath;
        return false;
    }
    return true;
}

bool IsBlank(const std::string& i_sText) {
    for (std::size_t uiPos = SkipByteOrderMark(i_sText); uiPos < i_sText.size(); ++uiPos) {
        if (!IsXmlSpace(i_sText[uiPos])) {
            return false;
        }
    }
    return true;
}

TraceReading ReadTrace(const std::string& i_sText, const std::string& i_sUrl) {
    TraceReading oReading;
    if (DeclaresEntity(i_sText, oReading.m_sRefusal)) {
        return oReading;
    }
    ParseErrors oErrors;
    oReading.m_pDoc = Parse(i_sText, i_sUrl, kParseOptions, oErrors, oReading.m_sRefusal);
    if (oReading.m_pDoc || !oReading.m_sRefusal.empty()) {
        return oReading;
    }
    // A text with a prolog is not wrapped, because an XML declaration or document type declaration
    // is not allowed inside an element.
    const bool bRecords = !HasProlog(i_sText);
    std::string sWrapped;
    if (bRecords) {
        // The byte-order mark would be content behind the opening tag, so it is dropped. The tag
        // adds no line break, and line numbers stay those of the file.
        sWrapped = std::string("<") + tracemanager::names::kRootElement + ">" +
                   i_sText.substr(SkipByteOrderMark(i_sText)) + "</" +
                   tracemanager::names::kRootElement + ">";
        ParseErrors oRecordErrors;
        oReading.m_pDoc =
            Parse(sWrapped, i_sUrl, kParseOptions, oRecordErrors, oReading.m_sRefusal);
        if (!oReading.m_sRefusal.empty()) {
            return oReading;
        }
        if (oReading.m_pDoc) {
            oReading.m_sNotice = kRecordsNotice;
            return oReading;
        }
        // A sequence of records fails the strict parse at its second root element, which says
        // nothing about the real fault; the errors of the wrapped text do.
        oErrors = oRecordErrors;
    }
    ParseErrors oRecoveryErrors;
    oReading.m_pDoc =
        Parse(bRecords ? sWrapped : i_sText, i_sUrl, kParseOptions | XML_PARSE_RECOVER,
              oRecoveryErrors, oReading.m_sRefusal);
    oReading.m_sProblem = "not well-formed XML (" + oErrors.Describe() + ")";
    // Recovery may give a document without any element. Dropping it means that a tree handed out
    // has a root, which SplitTextRecords uses without a check.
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
        // Taken first, because pNode may be freed below. The new nodes go in before pNode, so the
        // loop does not visit them.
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
            // A node with a single line that is not blank stays as it is, white space included:
            // "\n foo\n" is kept, while "\nfoo\n\nbar\n" becomes the nodes "foo" and "bar".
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
                // Each line was put directly before pNode, which keeps their order. Unlinking it
                // joins its neighbours and, where it was the last child, also corrects the root's
                // last pointer, which the loop above does not touch.
                xmlUnlinkNode(pNode);
                xmlFreeNode(pNode);
            }
        }
        pNode = pNext;
    }
}

} // namespace tracectl
