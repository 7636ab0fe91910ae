// The records a finished trace carries as text, read with libxml2's streaming reader.
#include "UnparsedRecords.h"

#include "TraceNames.h"
#include "TraceReading.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <memory>

namespace tracectl {

namespace {

struct ReaderFree {
    void operator()(xmlTextReader* i_pReader) const { xmlFreeTextReader(i_pReader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderFree>;

// A finished file that does not read is not these counts' to report.
void IgnoreError(void*, xmlErrorPtr) {}

ReaderPtr OpenTrace(const std::string& i_sTraceFile) {
    ReaderPtr pReader(xmlReaderForFile(i_sTraceFile.c_str(), nullptr, kParseOptions));
    if (pReader) {
        xmlTextReaderSetStructuredErrorHandler(pReader.get(), IgnoreError, nullptr);
    }
    return pReader;
}

// At a carried record: an Unparsed element directly under the root. One inside a record is
// content the host sent.
bool AtCarriedRecord(xmlTextReader* i_pReader) {
    return xmlTextReaderDepth(i_pReader) == 1 &&
           xmlTextReaderNodeType(i_pReader) == XML_READER_TYPE_ELEMENT &&
           xmlStrEqual(xmlTextReaderConstLocalName(i_pReader),
                       reinterpret_cast<const xmlChar*>(tracemanager::names::kUnparsedElement));
}

} // namespace

bool IsWellFormedContent(const std::string& i_sText) {
    const std::string sDocument = "<r>" + i_sText + "</r>";
    xmlDocPtr pDoc =
        xmlReadMemory(sDocument.data(), static_cast<int>(sDocument.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const bool bWellFormed = pDoc != nullptr;
    xmlFreeDoc(pDoc);
    return bWellFormed;
}

std::size_t CountUnparsedRecords(const std::string& i_sTraceFile) {
    ReaderPtr pReader = OpenTrace(i_sTraceFile);
    std::size_t uiCarried = 0;
    while (pReader && xmlTextReaderRead(pReader.get()) == 1) {
        if (AtCarriedRecord(pReader.get())) {
            ++uiCarried;
        }
    }
    return uiCarried;
}

std::vector<bool> UnparsedRecordsHolding(const std::string& i_sTraceFile,
                                         const std::vector<std::string>& i_vecTexts) {
    std::vector<bool> vecCarried(i_vecTexts.size(), false);
    ReaderPtr pReader = OpenTrace(i_sTraceFile);
    while (pReader && xmlTextReaderRead(pReader.get()) == 1) {
        if (!AtCarriedRecord(pReader.get())) {
            continue;
        }
        xmlChar* pText = xmlTextReaderReadString(pReader.get());
        const std::string sText = pText != nullptr ? reinterpret_cast<const char*>(pText) : "";
        xmlFree(pText);
        for (std::size_t uiText = 0; uiText < i_vecTexts.size(); ++uiText) {
            vecCarried[uiText] =
                vecCarried[uiText] || (!i_vecTexts[uiText].empty() &&
                                       sText.find(i_vecTexts[uiText]) != std::string::npos);
        }
    }
    return vecCarried;
}

} // namespace tracectl
