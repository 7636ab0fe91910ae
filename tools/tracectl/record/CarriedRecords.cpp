// Tells the user which script lines sent records that the trace manager carried as text.
#include "CarriedRecords.h"

#include "TraceReading.h"
#include "common/Commands.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <memory>

namespace tracectl {

namespace {

// The script lines named in the warning; a longer list is cut.
constexpr std::size_t kNamedLines = 10;
// The content records come back in the order the script sent them, after the header records:
// a script line is looked for among the next few carried texts only, which keeps a trace with
// many carried records from a search of every line against every text.
constexpr std::size_t kLookAhead = 8;

bool Holds(const std::string& i_sCarried, const std::string& i_sRecord) {
    return !i_sRecord.empty() && i_sCarried.find(i_sRecord) != std::string::npos;
}

bool IsCarried(const std::vector<std::string>& i_vecCarried, const std::string& i_sRecord) {
    return std::any_of(i_vecCarried.begin(), i_vecCarried.end(),
                       [&](const std::string& i_sText) { return Holds(i_sText, i_sRecord); });
}

struct ReaderFree {
    void operator()(xmlTextReader* i_pReader) const { xmlFreeTextReader(i_pReader); }
};

// A finished file that does not read is not this count's to report.
void IgnoreError(void*, xmlErrorPtr) {}

} // namespace

std::size_t CountCarriedRecords(const std::string& i_sTraceFile) {
    std::unique_ptr<xmlTextReader, ReaderFree> pReader(
        xmlReaderForFile(i_sTraceFile.c_str(), nullptr, kParseOptions));
    if (!pReader) {
        return 0;
    }
    xmlTextReaderSetStructuredErrorHandler(pReader.get(), IgnoreError, nullptr);
    std::size_t uiCarried = 0;
    while (xmlTextReaderRead(pReader.get()) == 1) {
        if (xmlTextReaderDepth(pReader.get()) == 1 &&
            xmlTextReaderNodeType(pReader.get()) == XML_READER_TYPE_ELEMENT &&
            xmlStrEqual(xmlTextReaderConstLocalName(pReader.get()),
                        reinterpret_cast<const xmlChar*>("Unparsed"))) {
            ++uiCarried;
        }
    }
    return uiCarried;
}

std::vector<std::string> CarriedTexts(const std::string& i_sTraceFile) {
    std::vector<std::string> vecTexts;
    ParseErrors oErrors;
    ParseErrorCapture oCapture(oErrors);
    DocPtr pDoc(xmlReadFile(i_sTraceFile.c_str(), nullptr, kParseOptions | XML_PARSE_HUGE));
    const xmlNode* pRoot = pDoc ? xmlDocGetRootElement(pDoc.get()) : nullptr;
    for (xmlNode* pNode = pRoot != nullptr ? pRoot->children : nullptr; pNode != nullptr;
         pNode = pNode->next) {
        if (pNode->type == XML_ELEMENT_NODE &&
            xmlStrEqual(pNode->name, reinterpret_cast<const xmlChar*>("Unparsed"))) {
            xmlChar* pText = xmlNodeGetContent(pNode);
            vecTexts.emplace_back(pText != nullptr ? reinterpret_cast<const char*>(pText) : "");
            xmlFree(pText);
        }
    }
    return vecTexts;
}

void WarnCarriedRecords(std::size_t i_uiCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions,
                        const std::vector<ScriptLine>& i_vecLines) {
    if (i_uiCarried == 0) {
        return;
    }
    const std::vector<std::string> vecCarried = CarriedTexts(i_sTraceFile);
    const std::string sScript = i_oOptions.m_sScript == "-" ? "<stdin>" : i_oOptions.m_sScript;
    std::vector<std::string> vecWhere;
    if (i_oOptions.m_bHeaderStart && IsCarried(vecCarried, i_oOptions.m_sHeaderStart)) {
        vecWhere.push_back("--header-start");
    }
    if (i_oOptions.m_bHeaderEnd && IsCarried(vecCarried, i_oOptions.m_sHeaderEnd)) {
        vecWhere.push_back("--header-end");
    }
    // Only xml lines are written as given; every other kind of line is escaped by tracectl.
    std::size_t uiNext = 0;
    for (const ScriptLine& oLine : i_vecLines) {
        if (oLine.m_eCommand != E_ScriptCommand::Xml) {
            continue;
        }
        for (std::size_t uiText = uiNext;
             uiText < vecCarried.size() && uiText < uiNext + kLookAhead; ++uiText) {
            if (Holds(vecCarried[uiText], oLine.m_sText)) {
                vecWhere.push_back(sScript + ":" + std::to_string(oLine.m_uiLineNumber));
                uiNext = uiText + 1;
                break;
            }
        }
    }
    std::string sWhere;
    for (std::size_t uiName = 0; uiName < vecWhere.size() && uiName < kNamedLines; ++uiName) {
        sWhere += (uiName == 0 ? "" : ", ") + vecWhere[uiName];
    }
    if (vecWhere.size() > kNamedLines) {
        sWhere += " and " + std::to_string(vecWhere.size() - kNamedLines) + " more";
    }
    PrintWarning(std::to_string(i_uiCarried) +
                 " record(s) are not well-formed XML and are carried as text in " +
                 "<Unparsed> elements of the trace file" +
                 (sWhere.empty() ? std::string() : ": " + sWhere));
}

} // namespace tracectl
