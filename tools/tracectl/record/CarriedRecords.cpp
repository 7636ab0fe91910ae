// Tells the user which script lines sent records that the trace manager carried as text.
#include "CarriedRecords.h"

#include "TraceReading.h"
#include "common/Commands.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <memory>

namespace tracectl {

namespace {

struct ReaderFree {
    void operator()(xmlTextReader* i_pReader) const { xmlFreeTextReader(i_pReader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderFree>;

// A finished file that does not read is not this count's to report.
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
                       reinterpret_cast<const xmlChar*>("Unparsed"));
}

// The records of the texts that are among the carried ones, each told once, in the order given.
std::vector<bool> CarriedAmong(const std::string& i_sTraceFile,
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

// Well-formed XML content: the text inside an element of its own is a well-formed document.
bool IsWellFormedContent(const std::string& i_sText) {
    const std::string sDocument = "<r>" + i_sText + "</r>";
    xmlDocPtr pDoc =
        xmlReadMemory(sDocument.data(), static_cast<int>(sDocument.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const bool bWellFormed = pDoc != nullptr;
    xmlFreeDoc(pDoc);
    return bWellFormed;
}

} // namespace

void C_CarriedLines::Note(const ScriptLine& i_oLine) {
    if (i_oLine.m_eCommand != E_ScriptCommand::Xml || IsWellFormedContent(i_oLine.m_sText)) {
        return;
    }
    ++m_uiCount;
    if (m_vecFirst.size() < kNamedLines) {
        m_vecFirst.push_back(i_oLine.m_uiLineNumber);
    }
}

std::size_t CountCarriedRecords(const std::string& i_sTraceFile) {
    ReaderPtr pReader = OpenTrace(i_sTraceFile);
    std::size_t uiCarried = 0;
    while (pReader && xmlTextReaderRead(pReader.get()) == 1) {
        if (AtCarriedRecord(pReader.get())) {
            ++uiCarried;
        }
    }
    return uiCarried;
}

void WarnCarriedRecords(std::size_t i_uiCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions, const C_CarriedLines& i_oLines) {
    if (i_uiCarried == 0) {
        return;
    }
    std::vector<std::string> vecWhere;
    const std::vector<std::string> vecHeaders = {
        i_oOptions.m_bHeaderStart ? i_oOptions.m_sHeaderStart : std::string(),
        i_oOptions.m_bHeaderEnd ? i_oOptions.m_sHeaderEnd : std::string()};
    if (!vecHeaders[0].empty() || !vecHeaders[1].empty()) {
        const std::vector<bool> vecCarried = CarriedAmong(i_sTraceFile, vecHeaders);
        if (vecCarried[0]) {
            vecWhere.push_back("--header-start");
        }
        if (vecCarried[1]) {
            vecWhere.push_back("--header-end");
        }
    }
    const std::size_t uiNamed = vecWhere.size() + i_oLines.Count();
    const std::string sScript = i_oOptions.m_sScript == "-" ? "<stdin>" : i_oOptions.m_sScript;
    for (const std::size_t uiLine : i_oLines.First()) {
        vecWhere.push_back(sScript + ":" + std::to_string(uiLine));
    }
    std::string sWhere;
    for (std::size_t uiName = 0; uiName < vecWhere.size() && uiName < C_CarriedLines::kNamedLines;
         ++uiName) {
        sWhere += (uiName == 0 ? "" : ", ") + vecWhere[uiName];
    }
    if (uiNamed > C_CarriedLines::kNamedLines) {
        sWhere += " and " + std::to_string(uiNamed - C_CarriedLines::kNamedLines) + " more";
    }
    PrintWarning(std::to_string(i_uiCarried) +
                 " record(s) are not well-formed XML and are carried as text in " +
                 "<Unparsed> elements of the trace file" +
                 (sWhere.empty() ? std::string() : ": " + sWhere));
}

} // namespace tracectl
