// The record binding and the header digest of a sealed trace.
#include "bridges/SealBinding.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace tracemanager {

namespace {

// Precedes the bytes of a header record that is not well-formed XML: a canonical form never
// begins with a NUL.
const std::string kRawMark("\0raw\0", 5);

void AppendLength(std::uint64_t i_uiLength, std::string& io_sBytes) {
    for (int i = 0; i < 8; ++i) {
        io_sBytes.push_back(static_cast<char>((i_uiLength >> (8 * i)) & 0xFF));
    }
}

bool IsXmlBlank(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\n' || i_cChar == '\r';
}

bool IsBlankText(const xmlNode* i_pNode) {
    if (i_pNode->type != XML_TEXT_NODE || i_pNode->content == nullptr) {
        return false;
    }
    for (const xmlChar* p = i_pNode->content; *p != 0; ++p) {
        if (!IsXmlBlank(static_cast<char>(*p))) {
            return false;
        }
    }
    return true;
}

struct DocFree {
    void operator()(xmlDoc* i_pDoc) const { xmlFreeDoc(i_pDoc); }
};

struct ContextFree {
    void operator()(xmlParserCtxt* i_pContext) const { xmlFreeParserCtxt(i_pContext); }
};

// The parse's own error handler: a header that is not XML is no error of anyone's, and libxml2
// would otherwise hand its messages to the process's handlers, which are the host's.
void IgnoreError(void*, xmlErrorPtr) {}

} // namespace

std::string RecordBinding(const std::string& i_sLevel, const std::string& i_sLogger) {
    std::string sBytes;
    sBytes.reserve(16 + i_sLevel.size() + i_sLogger.size());
    AppendLength(i_sLevel.size(), sBytes);
    sBytes += i_sLevel;
    AppendLength(i_sLogger.size(), sBytes);
    sBytes += i_sLogger;
    return sBytes;
}

std::string CanonicalHeaderRecord(const std::string& i_sMarkup) {
    std::size_t uiBegin = 0;
    std::size_t uiEnd = i_sMarkup.size();
    while (uiBegin < uiEnd && IsXmlBlank(i_sMarkup[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsXmlBlank(i_sMarkup[uiEnd - 1])) {
        --uiEnd;
    }
    const std::string sMarkup = i_sMarkup.substr(uiBegin, uiEnd - uiBegin);
    const std::string sDocument = "<h>" + sMarkup + "</h>";
    if (sDocument.size() > INT_MAX) {
        return kRawMark + sMarkup;
    }
    // No network, no DTD, no entity of anyone's: the markup is the host's or the trace's.
    std::unique_ptr<xmlParserCtxt, ContextFree> pContext(xmlNewParserCtxt());
    if (!pContext) {
        return kRawMark + sMarkup;
    }
    pContext->sax->serror = IgnoreError;
    std::unique_ptr<xmlDoc, DocFree> pDoc(xmlCtxtReadMemory(
        pContext.get(), sDocument.data(), static_cast<int>(sDocument.size()), nullptr, "UTF-8",
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* pRoot = pDoc ? xmlDocGetRootElement(pDoc.get()) : nullptr;
    if (pRoot == nullptr) {
        return kRawMark + sMarkup;
    }
    for (xmlNode* pChild = pRoot->children; pChild != nullptr;) {
        xmlNode* pNext = pChild->next;
        if (IsBlankText(pChild)) {
            xmlUnlinkNode(pChild);
            xmlFreeNode(pChild);
        }
        pChild = pNext;
    }
    xmlChar* pCanonical = nullptr;
    const int iLength =
        xmlC14NDocDumpMemory(pDoc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &pCanonical);
    if (iLength < 0 || pCanonical == nullptr) {
        xmlFree(pCanonical);
        return kRawMark + sMarkup;
    }
    std::string sCanonical(reinterpret_cast<const char*>(pCanonical),
                           static_cast<std::size_t>(iLength));
    xmlFree(pCanonical);
    // The wrapper's own tags go: what is left is the record's markup, whatever it holds.
    const std::size_t uiOpen = sizeof "<h>" - 1;
    const std::size_t uiClose = sizeof "</h>" - 1;
    if (sCanonical.size() < uiOpen + uiClose) {
        return kRawMark + sMarkup;
    }
    return sCanonical.substr(uiOpen, sCanonical.size() - uiOpen - uiClose);
}

void C_HeaderDigest::Add(const std::string& i_sMarkup) {
    // Records are digested as one run of canonical markup: a header message that held two
    // elements is the same header as two records of one element each.
    m_oEngine.update(CanonicalHeaderRecord(i_sMarkup));
}

std::string C_HeaderDigest::Finish() {
    const Poco::DigestEngine::Digest& vecDigest = m_oEngine.digest();
    return std::string(vecDigest.begin(), vecDigest.end());
}

} // namespace tracemanager
