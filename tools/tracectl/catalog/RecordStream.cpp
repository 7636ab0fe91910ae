// Reading the records of a trace one at a time through libxml2's streaming reader.
#include "RecordStream.h"

#include "Deciphering.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tracectl {

namespace {

// Turns a trace or log file into records handed to a sink one at a time, without building a tree
// of the whole file. OpenInput looks at the head of the file and gives a log file a root element,
// and ReadInput feeds the bytes to libxml2's reader. The loop in ReadTraceRecords passes what lies
// directly under the root to C_Extractor, which numbers the records, deciphers text where it can
// and calls the sink. An error late in the file makes the reading fail after the sink has had the
// earlier records.
constexpr char kRecordsRoot[] = "RTExecLog";
constexpr std::size_t kHeadSize = 4096;
// No DTD, no entity substitution, no network; text nodes longer than 10 MB are allowed, since
// one record of a large trace may be that long.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE;

bool IsXmlSpace(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

std::string Trim(const std::string& i_sText) {
    std::size_t uiBegin = 0;
    std::size_t uiEnd = i_sText.size();
    while (uiBegin < uiEnd && IsXmlSpace(i_sText[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsXmlSpace(i_sText[uiEnd - 1])) {
        --uiEnd;
    }
    return i_sText.substr(uiBegin, uiEnd - uiBegin);
}

std::string Text(const xmlChar* i_pText) {
    return i_pText != nullptr ? reinterpret_cast<const char*>(i_pText) : "";
}

struct FileClose {
    void operator()(std::FILE* i_pFile) const { std::fclose(i_pFile); }
};

// The bytes the reader sees: the file, and around a log file (records without a prolog) a root
// element of its own, so that its records read as one document.
struct Input {
    std::unique_ptr<std::FILE, FileClose> m_pFile;
    std::string m_sPending; ///< read before the rest of the file
    std::size_t m_uiPendingPos = 0;
    std::string m_sSuffix;
    bool m_bFileDone = false;
    bool m_bFailed = false;
    bool m_bWrapped = false; ///< a log file, given a root element of its own
};

// The reader's callback: it returns the number of bytes, 0 at the end and -1 on failure, and may
// give fewer bytes than asked. The pending text goes first, then the file, then the suffix, which
// moves into m_sPending so that the call to itself takes the first branch. With a prolog the
// suffix is empty and that call returns 0.
int ReadInput(void* io_pContext, char* o_pBuffer, int i_iLength) {
    auto* pInput = static_cast<Input*>(io_pContext);
    const auto uiLength = static_cast<std::size_t>(i_iLength);
    if (pInput->m_uiPendingPos < pInput->m_sPending.size()) {
        const std::size_t uiCount =
            std::min(uiLength, pInput->m_sPending.size() - pInput->m_uiPendingPos);
        std::copy_n(pInput->m_sPending.data() + pInput->m_uiPendingPos, uiCount, o_pBuffer);
        pInput->m_uiPendingPos += uiCount;
        return static_cast<int>(uiCount);
    }
    if (!pInput->m_bFileDone) {
        const std::size_t uiCount = std::fread(o_pBuffer, 1, uiLength, pInput->m_pFile.get());
        if (uiCount > 0) {
            return static_cast<int>(uiCount);
        }
        if (std::ferror(pInput->m_pFile.get())) {
            pInput->m_bFailed = true;
            return -1;
        }
        pInput->m_bFileDone = true;
        pInput->m_sPending = pInput->m_sSuffix;
        pInput->m_uiPendingPos = 0;
        pInput->m_sSuffix.clear();
        return ReadInput(io_pContext, o_pBuffer, i_iLength);
    }
    return 0;
}

// The file belongs to Input, whose destructor closes it; closing it here as well would close it
// twice.
int CloseInput(void*) {
    return 0;
}

// The bytes read to look at the head are gone from the stream, so they go into m_sPending for
// ReadInput to deliver first.
bool OpenInput(const std::string& i_sPath, Input& o_oInput, std::string& o_sError) {
    o_oInput.m_pFile.reset(std::fopen(i_sPath.c_str(), "rb"));
    if (!o_oInput.m_pFile) {
        o_sError = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    std::string sHead(kHeadSize, '\0');
    sHead.resize(std::fread(&sHead[0], 1, sHead.size(), o_oInput.m_pFile.get()));
    if (std::ferror(o_oInput.m_pFile.get())) {
        o_sError = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    std::size_t uiPos = sHead.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::size_t uiBom = uiPos;
    while (uiPos < sHead.size() && IsXmlSpace(sHead[uiPos])) {
        ++uiPos;
    }
    // A trace, and a log file with records, always holds something.
    if (uiPos == sHead.size() && std::feof(o_oInput.m_pFile.get())) {
        o_sError = "empty file";
        return false;
    }
    // The blank after the first five characters tells an XML declaration from other instructions,
    // such as xml-stylesheet.
    const bool bProlog = sHead.compare(uiPos, 9, "<!DOCTYPE") == 0 ||
                         (sHead.compare(uiPos, 5, "<?xml") == 0 && uiPos + 5 < sHead.size() &&
                          IsXmlSpace(sHead[uiPos + 5]));
    if (bProlog) {
        o_oInput.m_sPending = sHead;
    } else {
        // The start tag takes the place of a byte order mark, which has its meaning only at the
        // very start. A log file with two Records reads as one RTExecLog element holding both.
        o_oInput.m_sPending = std::string("<") + kRecordsRoot + ">" + sHead.substr(uiBom);
        o_oInput.m_sSuffix = std::string("</") + kRecordsRoot + ">";
        o_oInput.m_bWrapped = true;
    }
    return true;
}

struct ReaderFree {
    void operator()(xmlTextReader* i_pReader) const { xmlFreeTextReader(i_pReader); }
};

struct DocFree {
    void operator()(xmlDoc* i_pDoc) const { xmlFreeDoc(i_pDoc); }
};

struct BufferFree {
    void operator()(xmlBuffer* i_pBuffer) const { xmlBufferFree(i_pBuffer); }
};

struct ReaderErrors {
    int m_iCount = 0;
    std::string m_sFirst;
};

// Counts the errors and keeps the first with its line, since later ones are often only its
// consequence. Warnings are ignored.
void CollectReaderError(void* io_pErrors, xmlErrorPtr i_pError) {
    auto* pErrors = static_cast<ReaderErrors*>(io_pErrors);
    if (i_pError == nullptr || i_pError->level < XML_ERR_ERROR) {
        return;
    }
    if (pErrors->m_iCount++ == 0) {
        pErrors->m_sFirst = "line " + std::to_string(i_pError->line) + ": " +
                            Trim(i_pError->message != nullptr ? i_pError->message : "parse error");
    }
}

// The message's text: its text nodes in order, joined by a blank where markup separated them.
void CollectText(const xmlNode* i_pNode, std::string& io_sText) {
    // Elements are entered recursively, while comments and other nodes are passed over: the text
    // one, an element holding two, and the text three give "one two three". What io_sText already
    // holds is kept and joined in the same way.
    for (const xmlNode* pChild = i_pNode->children; pChild != nullptr; pChild = pChild->next) {
        if (pChild->type == XML_TEXT_NODE || pChild->type == XML_CDATA_SECTION_NODE) {
            const std::string sPiece = Trim(Text(pChild->content));
            if (sPiece.empty()) {
                continue;
            }
            if (!io_sText.empty()) {
                io_sText.push_back(' ');
            }
            io_sText += sPiece;
        } else if (pChild->type == XML_ELEMENT_NODE) {
            CollectText(pChild, io_sText);
        }
    }
}

// The session is stored twice, as a field of its own and among the attributes, which keep their
// document order. The text is added to what m_sText holds, so the record should come with none.
void TakeMessageElement(const xmlNode* i_pElement, TraceRecord& io_oRecord) {
    io_oRecord.m_sElement = Text(i_pElement->name);
    for (const xmlAttr* pAttr = i_pElement->properties; pAttr != nullptr; pAttr = pAttr->next) {
        xmlChar* pValue = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(pAttr));
        std::string sValue = Text(pValue);
        xmlFree(pValue);
        if (std::strcmp(reinterpret_cast<const char*>(pAttr->name), "session") == 0) {
            io_oRecord.m_sSession = sValue;
        }
        io_oRecord.m_vecAttributes.emplace_back(Text(pAttr->name), std::move(sValue));
    }
    CollectText(i_pElement, io_oRecord.m_sText);
}

const xmlNode* FirstElement(const xmlNode* i_pParent) {
    for (const xmlNode* pChild = i_pParent->children; pChild != nullptr; pChild = pChild->next) {
        if (pChild->type == XML_ELEMENT_NODE) {
            return pChild;
        }
    }
    return nullptr;
}

// Makes records from the nodes under the root, in document order. One object serves one file,
// since the running number and the header flag carry over from node to node. It keeps a reference
// to the sink, which must outlive it.
class C_Extractor {
public:
    C_Extractor(const C_RecordDecipherer* i_pDecipherer, const RecordSink& i_fnSink, bool i_bXml)
        : m_pDecipherer(i_pDecipherer), m_fnSink(i_fnSink), m_bXml(i_bXml),
          m_pBuffer(xmlBufferCreate()) {}

    /// False when the sink asked to stop.
    bool Element(xmlNode* i_pNode) {
        TraceRecord oRecord;
        const std::string sName = Text(i_pNode->name);
        // Elements before the first Record, Message, Alert or text line are header. The flag is
        // not set back, so an element of another name after a Record is content too.
        if (sName == "Record" || sName == "Message" || sName == "Alert") {
            m_bContent = true;
        }
        oRecord.m_bHeader = !m_bContent;
        if (m_bXml) {
            // Has to come before the text is taken, as TakeText puts the clear text in place of
            // the token in m_sXml.
            oRecord.m_sXml = Dump(i_pNode);
        }
        if (sName == "Record") {
            oRecord.m_sTime = Attribute(i_pNode, "time");
            oRecord.m_sLevel = Attribute(i_pNode, "level");
            oRecord.m_sLogger = Attribute(i_pNode, "logger");
            // An element inside the Record is the message, and text beside it is not used. Without
            // one, the Record's own text is taken, which may be a token.
            if (const xmlNode* pMessage = FirstElement(i_pNode)) {
                TakeMessageElement(pMessage, oRecord);
            } else {
                std::string sText;
                CollectText(i_pNode, sText);
                TakeText(sText, oRecord);
            }
        } else {
            TakeMessageElement(i_pNode, oRecord);
        }
        return Pass(oRecord);
    }

    /// Text directly under the root: one record for each line that is not blank.
    bool TextRecords(const std::string& i_sText) {
        std::size_t uiStart = 0;
        // For a, two line feeds and b (4 characters) the lines begin at 0, 2 and 3. The second is
        // blank and gives no record, and uiStart at 5 ends the loop.
        while (uiStart <= i_sText.size()) {
            std::size_t uiEnd = i_sText.find('\n', uiStart);
            if (uiEnd == std::string::npos) {
                uiEnd = i_sText.size();
            }
            const std::string sLine = Trim(i_sText.substr(uiStart, uiEnd - uiStart));
            uiStart = uiEnd + 1;
            if (sLine.empty()) {
                continue;
            }
            m_bContent = true;
            TraceRecord oRecord;
            if (m_bXml) {
                oRecord.m_sXml = sLine;
            }
            TakeText(sLine, oRecord);
            if (!Pass(oRecord)) {
                return false;
            }
        }
        return true;
    }

private:
    // Numbers start at 1 and run on over headers, elements and text lines alike. The result is the
    // sink's wish to go on.
    bool Pass(TraceRecord& io_oRecord) {
        io_oRecord.m_uiIndex = ++m_uiCount;
        return m_fnSink(io_oRecord);
    }

    // A text message: plain text, or a token whose clear text is again a message (XML content).
    void TakeText(const std::string& i_sText, TraceRecord& io_oRecord) {
        const std::string sText = Trim(i_sText);
        if (!IsToken(sText)) {
            io_oRecord.m_sText = sText;
            return;
        }
        io_oRecord.m_bEnciphered = true;
        std::string sClear;
        // Without a decipherer, or when it fails, the token itself stays as the text with m_bClear
        // false, and the reading goes on.
        if (m_pDecipherer == nullptr || !m_pDecipherer->Decipher(sText, sClear)) {
            io_oRecord.m_bClear = false;
            io_oRecord.m_sText = sText;
            return;
        }
        const std::size_t uiAt = io_oRecord.m_sXml.find(sText);
        if (uiAt != std::string::npos) {
            io_oRecord.m_sXml.replace(uiAt, sText.size(), sClear);
        }
        // The clear text may have no root element, so it is given one to be parsed. If that fails,
        // as with a lone ampersand, it is taken as it stands. A token found inside is not
        // deciphered again.
        const std::string sFragment = "<m>" + sClear + "</m>";
        std::unique_ptr<xmlDoc, DocFree> pDoc(
            xmlReadMemory(sFragment.data(), static_cast<int>(sFragment.size()), nullptr, nullptr,
                          kReaderOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!pDoc) {
            io_oRecord.m_sText = Trim(sClear);
            return;
        }
        const xmlNode* pRoot = xmlDocGetRootElement(pDoc.get());
        if (const xmlNode* pMessage = FirstElement(pRoot)) {
            TakeMessageElement(pMessage, io_oRecord);
        } else {
            CollectText(pRoot, io_oRecord.m_sText);
        }
    }

    std::string Dump(xmlNode* i_pNode) {
        // One buffer serves all nodes, so without this the XML of earlier nodes would come first.
        xmlBufferEmpty(m_pBuffer.get());
        xmlNodeDump(m_pBuffer.get(), i_pNode->doc, i_pNode, 0, 0);
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(m_pBuffer.get())),
                           static_cast<std::size_t>(xmlBufferLength(m_pBuffer.get())));
    }

    static std::string Attribute(const xmlNode* i_pNode, const char* i_sName) {
        // xmlGetProp returns a copy to be freed, or null for a missing attribute, which becomes an
        // empty string.
        xmlChar* pValue = xmlGetProp(i_pNode, reinterpret_cast<const xmlChar*>(i_sName));
        std::string sValue = Text(pValue);
        xmlFree(pValue);
        return sValue;
    }

    const C_RecordDecipherer* m_pDecipherer;
    const RecordSink& m_fnSink;
    bool m_bXml;
    std::unique_ptr<xmlBuffer, BufferFree> m_pBuffer;
    bool m_bContent = false;
    std::uint64_t m_uiCount = 0;
};

} // namespace

namespace {

/// Whether the reading that ended with i_iResult read the whole trace; o_sError says why not.
bool ReadToTheEnd(const Input& i_oInput, int i_iResult, const ReaderErrors& i_oErrors, bool i_bRoot,
                  std::string& o_sError) {
    // A failed read also makes the parser report an error, so it is checked first to name the real
    // cause.
    if (i_oInput.m_bFailed) {
        o_sError = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    // An error counts even when the reader went on to the end of the input.
    if (i_iResult < 0 || i_oErrors.m_iCount > 0) {
        o_sError = "not well-formed XML (" +
                   (i_oErrors.m_sFirst.empty() ? std::string("parse error") : i_oErrors.m_sFirst) +
                   ")";
        return false;
    }
    if (!i_bRoot) {
        o_sError = "not well-formed XML (no root element)";
        return false;
    }
    return true;
}

} // namespace

bool ReadTraceRecords(const std::string& i_sPath, const C_RecordDecipherer* i_pDecipherer,
                      const RecordSink& i_fnSink, std::string& o_sError, bool i_bXml) {
    // Declared before the reader and so destroyed after it, as the reader holds a pointer to it.
    Input oInput;
    if (!OpenInput(i_sPath, oInput, o_sError)) {
        return false;
    }
    std::unique_ptr<xmlTextReader, ReaderFree> pReader(
        xmlReaderForIO(ReadInput, CloseInput, &oInput, i_sPath.c_str(), nullptr, kReaderOptions));
    if (!pReader) {
        o_sError = "cannot read";
        return false;
    }
    ReaderErrors oErrors;
    xmlTextReaderSetStructuredErrorHandler(pReader.get(), CollectReaderError, &oErrors);
    C_Extractor oExtractor(i_pDecipherer, i_fnSink, i_bXml);
    bool bRoot = false;
    int iResult = xmlTextReaderRead(pReader.get());
    while (iResult == 1) {
        const int iDepth = xmlTextReaderDepth(pReader.get());
        const int iType = xmlTextReaderNodeType(pReader.get());
        if (iDepth == 0 && iType == XML_READER_TYPE_ELEMENT) {
            bRoot = true;
        }
        if (iDepth == 1 && iType == XML_READER_TYPE_ELEMENT) {
            // Builds the subtree of this one element. The nodes belong to the reader and last only
            // until it moves on, so Element copies what it keeps.
            xmlNode* pNode = xmlTextReaderExpand(pReader.get());
            if (pNode == nullptr) {
                iResult = -1;
                break;
            }
            if (!oExtractor.Element(pNode)) {
                // A sink that stops is no failure. The rest of the file is not read, so errors in
                // it go unreported.
                return true;
            }
            // Steps over the subtree just taken, where Read would go into it node by node.
            iResult = xmlTextReaderNext(pReader.get());
            continue;
        }
        // Text between the elements, such as plain log lines. Text of white space only has another
        // node type and is passed over.
        if (iDepth == 1 && iType == XML_READER_TYPE_TEXT) {
            if (!oExtractor.TextRecords(Text(xmlTextReaderConstValue(pReader.get())))) {
                return true;
            }
        }
        iResult = xmlTextReaderRead(pReader.get());
    }
    return ReadToTheEnd(oInput, iResult, oErrors, bRoot, o_sError);
}

// Returns an empty string on failure as well as when there is no element, so the caller cannot
// tell the two apart.
std::string RootElementName(const std::string& i_sPath) {
    Input oInput;
    std::string sError;
    if (!OpenInput(i_sPath, oInput, sError)) {
        return "";
    }
    std::unique_ptr<xmlTextReader, ReaderFree> pReader(
        xmlReaderForIO(ReadInput, CloseInput, &oInput, i_sPath.c_str(), nullptr,
                       kReaderOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!pReader) {
        return "";
    }
    ReaderErrors oErrors;
    xmlTextReaderSetStructuredErrorHandler(pReader.get(), CollectReaderError, &oErrors);
    // In a wrapped file the added root is at depth 0, so the file's own first element is found at
    // depth 1.
    const int iDepth = oInput.m_bWrapped ? 1 : 0;
    while (xmlTextReaderRead(pReader.get()) == 1) {
        if (xmlTextReaderNodeType(pReader.get()) == XML_READER_TYPE_ELEMENT &&
            xmlTextReaderDepth(pReader.get()) == iDepth) {
            return Text(xmlTextReaderConstName(pReader.get()));
        }
    }
    return "";
}

} // namespace tracectl
