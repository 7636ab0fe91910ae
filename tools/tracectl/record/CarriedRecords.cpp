// Tells the user which script lines sent records that the trace manager carried as text.
#include "CarriedRecords.h"

#include "UnparsedRecords.h"
#include "common/Commands.h"

namespace tracectl {

void C_CarriedLines::Note(const ScriptLine& i_oLine) {
    if (i_oLine.m_eCommand != E_ScriptCommand::Xml || IsWellFormedContent(i_oLine.m_sText)) {
        return;
    }
    ++m_uiCount;
    // The count goes on rising after the list is full, so the warning can tell how many lines it
    // leaves unnamed.
    if (m_vecFirst.size() < kNamedLines) {
        m_vecFirst.push_back(i_oLine.m_uiLineNumber);
    }
}

void WarnCarriedRecords(std::size_t i_uiCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions, const C_CarriedLines& i_oLines) {
    if (i_uiCarried == 0) {
        return;
    }
    std::vector<std::string> vecWhere;
    // Both places are kept even for an option not given, as an empty text, because the answers
    // below are read by position: 0 for the start, 1 for the end.
    const std::vector<std::string> vecHeaders = {
        i_oOptions.m_bHeaderStart ? i_oOptions.m_sHeaderStart : std::string(),
        i_oOptions.m_bHeaderEnd ? i_oOptions.m_sHeaderEnd : std::string()};
    // Without a header text to look for, the trace file is not read at all.
    if (!vecHeaders[0].empty() || !vecHeaders[1].empty()) {
        const std::vector<bool> vecCarried = UnparsedRecordsHolding(i_sTraceFile, vecHeaders);
        if (vecCarried[0]) {
            vecWhere.push_back("--header-start");
        }
        if (vecCarried[1]) {
            vecWhere.push_back("--header-end");
        }
    }
    // Taken before the script lines join vecWhere, and from Count(), since First() stops at ten.
    // With one header and 12 noted lines, uiNamed is 13 while vecWhere ends with 11 entries: ten
    // are printed, then "and 3 more".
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
    // The total is the caller's i_uiCarried, not uiNamed; when no source was found, the sentence
    // ends without a list.
    PrintWarning(std::to_string(i_uiCarried) +
                 " record(s) are not well-formed XML and are carried as text in " +
                 "<Unparsed> elements of the trace file" +
                 (sWhere.empty() ? std::string() : ": " + sWhere));
}

} // namespace tracectl
