// Deciphered records back into the trace: well-formed ones as they are, others carried in an
// Unparsed element.
#include "RecordText.h"

#include "UnparsedElement.h"

#include <libxml/parser.h>

#include <climits>
#include <cstring>
#include <vector>

namespace tracectl {

namespace {

// The length of the UTF-8 sequence at i_uiPos and its code point; 0 when it is not valid UTF-8
// (overlong forms and surrogates included).
std::size_t DecodeUtf8(const std::string& i_sBytes, std::size_t i_uiPos, unsigned long& o_ulCode) {
    const unsigned char ucFirst = static_cast<unsigned char>(i_sBytes[i_uiPos]);
    std::size_t uiLength = 0;
    unsigned long ulMin = 0;
    if (ucFirst < 0x80) {
        o_ulCode = ucFirst;
        return 1;
    }
    if ((ucFirst & 0xE0) == 0xC0) {
        uiLength = 2;
        o_ulCode = ucFirst & 0x1F;
        ulMin = 0x80;
    } else if ((ucFirst & 0xF0) == 0xE0) {
        uiLength = 3;
        o_ulCode = ucFirst & 0x0F;
        ulMin = 0x800;
    } else if ((ucFirst & 0xF8) == 0xF0) {
        uiLength = 4;
        o_ulCode = ucFirst & 0x07;
        ulMin = 0x10000;
    } else {
        return 0;
    }
    if (i_uiPos + uiLength > i_sBytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < uiLength; ++i) {
        const unsigned char ucNext = static_cast<unsigned char>(i_sBytes[i_uiPos + i]);
        if ((ucNext & 0xC0) != 0x80) {
            return 0;
        }
        o_ulCode = (o_ulCode << 6) | (ucNext & 0x3F);
    }
    if (o_ulCode < ulMin || o_ulCode > 0x10FFFF || (o_ulCode >= 0xD800 && o_ulCode <= 0xDFFF)) {
        return 0;
    }
    return uiLength;
}

bool IsXmlChar(unsigned long i_ulCode) {
    return i_ulCode == 0x9 || i_ulCode == 0xA || (i_ulCode >= 0x20 && i_ulCode <= 0xD7FF) ||
           (i_ulCode >= 0xE000 && i_ulCode <= 0xFFFD) || i_ulCode >= 0x10000;
}

} // namespace

bool IsCarriable(const std::string& i_sBytes) {
    std::size_t uiPos = 0;
    while (uiPos < i_sBytes.size()) {
        unsigned long ulCode = 0;
        const std::size_t uiLength = DecodeUtf8(i_sBytes, uiPos, ulCode);
        if (uiLength == 0 || !IsXmlChar(ulCode)) {
            return false;
        }
        uiPos += uiLength;
    }
    return true;
}

namespace {

// No handler at all: the parser only checks, and builds nothing, so a large record costs no tree.
xmlSAXHandler& CheckingHandler() {
    static xmlSAXHandler s_oHandler = [] {
        xmlSAXHandler oHandler;
        std::memset(&oHandler, 0, sizeof oHandler);
        oHandler.initialized = XML_SAX2_MAGIC;
        return oHandler;
    }();
    return s_oHandler;
}

constexpr int kCheckOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

} // namespace

C_RecordWriter::C_RecordWriter()
    : m_pParser(xmlCreatePushParserCtxt(&CheckingHandler(), nullptr, nullptr, 0, nullptr)) {}

C_RecordWriter::~C_RecordWriter() {
    xmlFreeParserCtxt(static_cast<xmlParserCtxtPtr>(m_pParser));
}

bool C_RecordWriter::IsWellFormedContent(const std::string& i_sRecord) {
    if (i_sRecord.find_first_of("<&]") == std::string::npos) {
        return true; // plain character data: no markup, no reference, no "]]>"
    }
    auto* pParser = static_cast<xmlParserCtxtPtr>(m_pParser);
    if (pParser == nullptr || i_sRecord.size() > INT_MAX ||
        xmlCtxtResetPush(pParser, "<r>", 3, nullptr, "UTF-8") != 0) {
        return false;
    }
    // No DTD can come with a record, so an entity other than the predefined five is an error;
    // the depth limit is lifted as the finalisation lifts it.
    xmlCtxtUseOptions(pParser, kCheckOptions);
    xmlParseChunk(pParser, i_sRecord.data(), static_cast<int>(i_sRecord.size()), 0);
    if (pParser->wellFormed != 0) {
        xmlParseChunk(pParser, "</r>", 4, 1);
    }
    return pParser->wellFormed != 0;
}

bool C_RecordWriter::AppendText(const std::string& i_sRecord, std::string& io_sOut) {
    if (IsCarriable(i_sRecord) && IsWellFormedContent(i_sRecord)) {
        io_sOut += i_sRecord;
        return true;
    }
    tracemanager::AppendUnparsed(i_sRecord.data(), i_sRecord.size(), io_sOut);
    return false;
}

bool C_RecordWriter::AppendCData(const std::string& i_sRecord, std::string& io_sOut) {
    if (!IsCarriable(i_sRecord)) {
        io_sOut += "]]>";
        tracemanager::AppendUnparsed(i_sRecord.data(), i_sRecord.size(), io_sOut);
        io_sOut += "<![CDATA[";
        return false;
    }
    std::size_t uiPos = 0;
    std::size_t uiEnd = 0;
    while ((uiEnd = i_sRecord.find("]]>", uiPos)) != std::string::npos) {
        io_sOut.append(i_sRecord, uiPos, uiEnd + 2 - uiPos);
        io_sOut += "]]><![CDATA[";
        uiPos = uiEnd + 2;
    }
    io_sOut.append(i_sRecord, uiPos, std::string::npos);
    return true;
}

} // namespace tracectl
