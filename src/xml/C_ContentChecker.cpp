// Reads one log record alone with libxml2: whether it is well-formed XML content, and what the
// translator writes for it.
#include "xml/C_ContentChecker.h"

#include "xml/C_FileWriter.h"

#include <libxml/entities.h>

#include <climits>

namespace {

// The element around the record. A record that closes it early leaves content after the
// document's root element, which is a fault as well.
const char kOpen[] = "<Record>";
const char kClose[] = "</Record>";
constexpr std::size_t kFrame = sizeof(kOpen) - 1 + sizeof(kClose) - 1;

void NoMessage(void*, const char*, ...) {}

// Records declare nothing: only the predefined entities exist.
xmlEntityPtr PredefinedOnly(void*, const xmlChar* i_sName) {
    return xmlGetPredefinedEntity(i_sName);
}

// SAX version 1 as the translator parses, without any handler that builds a tree.
xmlSAXHandler MakeCheckingHandlers() {
    xmlSAXHandler oHandlers{};
    oHandlers.getEntity = PredefinedOnly;
    oHandlers.warning = NoMessage;
    oHandlers.error = NoMessage;
    oHandlers.fatalError = NoMessage;
    oHandlers.initialized = 0;
    return oHandlers;
}

C_FileWriter& Writer() {
    return C_FileWriter::GetInstance();
}

const char* Chars(const xmlChar* i_pText) {
    return reinterpret_cast<const char*>(i_pText);
}

C_ContentChecker::Reading& ReadingOf(void* i_pContext) {
    return *static_cast<C_ContentChecker::Reading*>(
        static_cast<xmlParserCtxtPtr>(i_pContext)->_private);
}

// The writing handlers do what the translator's do with the content of an entity; the record's
// own element is not written.
void StartElement(void* i_pContext, const xmlChar* i_sName, const xmlChar** i_pAttributes) {
    if (++ReadingOf(i_pContext).m_iDepth == 1) {
        return;
    }
    Writer().FlushCharacters();
    Writer().WriteStartTag(Chars(i_sName), reinterpret_cast<const char* const*>(i_pAttributes));
}

void EndElement(void* i_pContext, const xmlChar* i_sName) {
    if (ReadingOf(i_pContext).m_iDepth-- == 1) {
        return;
    }
    Writer().FlushCharacters();
    Writer().WriteEndTag(Chars(i_sName));
}

void Characters(void*, const xmlChar* i_pBytes, int i_iCount) {
    Writer().AddCharacters(Chars(i_pBytes), static_cast<std::size_t>(i_iCount));
}

void IgnorableWhitespace(void*, const xmlChar* i_pBytes, int i_iCount) {
    Writer().FlushCharacters();
    Writer().WriteEscaped(Chars(i_pBytes), static_cast<std::size_t>(i_iCount), false);
}

void ProcessingInstruction(void*, const xmlChar* i_sTarget, const xmlChar* i_sData) {
    Writer().FlushCharacters();
    Writer().WriteProcessingInstruction(Chars(i_sTarget), Chars(i_sData));
}

void Comment(void*, const xmlChar* i_sText) {
    Writer().FlushCharacters();
    Writer().WriteComment(Chars(i_sText));
}

void CDataBlock(void*, const xmlChar* i_pBytes, int i_iCount) {
    Writer().FlushCharacters();
    Writer().WriteCData(Chars(i_pBytes), static_cast<std::size_t>(i_iCount));
}

xmlSAXHandler MakeWritingHandlers() {
    xmlSAXHandler oHandlers = MakeCheckingHandlers();
    oHandlers.startElement = StartElement;
    oHandlers.endElement = EndElement;
    oHandlers.characters = Characters;
    oHandlers.ignorableWhitespace = IgnorableWhitespace;
    oHandlers.processingInstruction = ProcessingInstruction;
    oHandlers.comment = Comment;
    oHandlers.cdataBlock = CDataBlock;
    return oHandlers;
}

xmlParserCtxtPtr MakeContext(const xmlSAXHandler& i_oHandlers) {
    xmlParserCtxtPtr pContext = xmlNewParserCtxt();
    if (pContext != nullptr && pContext->sax != nullptr) {
        *pContext->sax = i_oHandlers;
    }
    return pContext;
}

} // namespace

C_ContentChecker::C_ContentChecker()
    : m_pChecking(MakeContext(MakeCheckingHandlers())),
      m_pWriting(MakeContext(MakeWritingHandlers())) {
    if (m_pWriting != nullptr) {
        m_pWriting->_private = &m_oReading;
    }
}

C_ContentChecker::~C_ContentChecker() {
    for (xmlParserCtxtPtr pContext : {m_pChecking, m_pWriting}) {
        if (pContext != nullptr) {
            xmlFreeParserCtxt(pContext);
        }
    }
}

bool C_ContentChecker::IsReady() const {
    return m_pChecking != nullptr && m_pChecking->sax != nullptr && m_pWriting != nullptr &&
           m_pWriting->sax != nullptr;
}

bool C_ContentChecker::Parse(xmlParserCtxtPtr io_pContext, const char* i_pBytes,
                             std::size_t i_uiCount) {
    static_assert(kLargestRecord + kFrame <= static_cast<std::size_t>(INT_MAX), "int count");
    if (!IsReady() || i_uiCount > kLargestRecord) {
        return false;
    }
    m_sDocument.assign(kOpen, sizeof(kOpen) - 1);
    m_sDocument.append(i_pBytes, i_uiCount);
    m_sDocument.append(kClose, sizeof(kClose) - 1);
    xmlDocPtr pDocument =
        xmlCtxtReadMemory(io_pContext, m_sDocument.data(), static_cast<int>(m_sDocument.size()),
                          nullptr, nullptr, XML_PARSE_NOENT | XML_PARSE_HUGE | XML_PARSE_NONET);
    if (pDocument != nullptr) {
        xmlFreeDoc(pDocument);
    }
    // Held back for the next record, but not beyond a large one.
    if (m_sDocument.capacity() > (std::size_t{1} << 20)) {
        std::string().swap(m_sDocument);
    }
    return io_pContext->wellFormed != 0;
}

bool C_ContentChecker::IsWellFormed(const char* i_pBytes, std::size_t i_uiCount) {
    return Parse(m_pChecking, i_pBytes, i_uiCount);
}

void C_ContentChecker::Translate(const char* i_pBytes, std::size_t i_uiCount) {
    m_oReading = Reading();
    Parse(m_pWriting, i_pBytes, i_uiCount);
}
