// Tells the user which script lines sent records that the trace manager carried as text.
#include "CarriedRecords.h"

#include "Commands.h"
#include "TraceReading.h"

#include <algorithm>

namespace tracectl {

namespace {

// Turns a bare count of carried records into the places that sent them, by looking for each sent
// record's text inside the texts the finished trace carries. WarnCarriedRecords leaves at once
// when the count is empty or "0"; otherwise it has CarriedTexts read the trace, tests the header
// options and then the script lines, and prints one warning. When libxml2 returns no document
// there are no texts to match, and the warning goes out with its count alone. An empty record
// never matches, because find would report it in every text.
bool IsCarried(const std::vector<std::string>& i_vecCarried, const std::string& i_sRecord) {
    return !i_sRecord.empty() &&
           std::any_of(i_vecCarried.begin(), i_vecCarried.end(), [&](const std::string& i_sText) {
               return i_sText.find(i_sRecord) != std::string::npos;
           });
}

} // namespace

std::vector<std::string> CarriedTexts(const std::string& i_sTraceFile) {
    std::vector<std::string> vecTexts;
    ParseErrors oErrors;
    ParseErrorCapture oCapture(oErrors);
    // XML_PARSE_HUGE lifts libxml2's size limits, so a trace with a very long text node can still
    // be read.
    DocPtr pDoc(xmlReadFile(i_sTraceFile.c_str(), nullptr, kParseOptions | XML_PARSE_HUGE));
    const xmlNode* pRoot = pDoc ? xmlDocGetRootElement(pDoc.get()) : nullptr;
    // Walks the root's direct children; an Unparsed element nested deeper is not collected.
    for (xmlNode* pNode = pRoot != nullptr ? pRoot->children : nullptr; pNode != nullptr;
         pNode = pNode->next) {
        if (pNode->type == XML_ELEMENT_NODE &&
            xmlStrEqual(pNode->name, reinterpret_cast<const xmlChar*>("Unparsed"))) {
            // libxml2 hands back an allocated copy, hence the xmlFree after the text is stored.
            xmlChar* pText = xmlNodeGetContent(pNode);
            vecTexts.emplace_back(pText != nullptr ? reinterpret_cast<const char*>(pText) : "");
            xmlFree(pText);
        }
    }
    return vecTexts;
}

void WarnCarriedRecords(const std::string& i_sCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions,
                        const std::vector<ScriptLine>& i_vecLines) {
    if (i_sCarried.empty() || i_sCarried == "0") {
        return;
    }
    const std::vector<std::string> vecCarried = CarriedTexts(i_sTraceFile);
    const std::string sScript = i_oOptions.m_sScript == "-" ? "<stdin>" : i_oOptions.m_sScript;
    std::string sWhere;
    const auto fnAdd = [&sWhere](const std::string& i_sName) {
        sWhere += (sWhere.empty() ? "" : ", ") + i_sName;
    };
    if (i_oOptions.m_bHeaderStart && IsCarried(vecCarried, i_oOptions.m_sHeaderStart)) {
        fnAdd("--header-start");
    }
    if (i_oOptions.m_bHeaderEnd && IsCarried(vecCarried, i_oOptions.m_sHeaderEnd)) {
        fnAdd("--header-end");
    }
    // Only xml lines are written as given; every other kind of line is escaped by tracectl.
    for (const ScriptLine& oLine : i_vecLines) {
        if (oLine.m_eCommand == E_ScriptCommand::Xml && IsCarried(vecCarried, oLine.m_sText)) {
            fnAdd(sScript + ":" + std::to_string(oLine.m_uiLineNumber));
        }
    }
    PrintWarning(i_sCarried + " record(s) are not well-formed XML and are carried as text in " +
                 "<Unparsed> elements of the trace file" +
                 (sWhere.empty() ? std::string() : ": " + sWhere));
}

} // namespace tracectl
