// Filtering the rows of a page.
#include "FilteredPage.h"

#include <utility>

namespace tracectl {

// Numbers the incoming rows and passes the matching ones through a window, whose callback writes
// each to the page and notes its number for Narrow; Finish has to run before Narrow, or rows still
// held are missing from the result.
C_FilteredPage::C_FilteredPage(RecordSink& io_oPage, const RecordFilters& i_oFilters)
    : m_oPage(io_oPage), m_oFilters(i_oFilters),
      m_bFiltering(!i_oFilters.m_oCriteria.Empty() || i_oFilters.m_oWindow.Bounded()),
      m_oWindow(i_oFilters.m_oWindow, [this](HeldRow&& i_oRow) {
          m_vecShown.push_back(i_oRow.m_uiRow);
          m_oPage.Row(i_oRow.m_oRecord);
      }) {}

void C_FilteredPage::Header(const RecordNode& i_oRecord) {
    m_oPage.Header(i_oRecord);
}

void C_FilteredPage::Row(const TraceRecord& i_oRow) {
    if (!m_bFiltering) {
        m_oPage.Row(i_oRow);
        return;
    }
    // Rejected rows take a number too: if rows 0 and 2 of three pass, Narrow turns "abc" into
    // "ac".
    const std::uint64_t uiRow = m_uiRows++;
    if (m_oWindow.Open() && RecordPasses(m_oFilters.m_oCriteria, i_oRow)) {
        m_oWindow.Add(HeldRow{i_oRow, uiRow}, false);
    }
}

void C_FilteredPage::Finish() {
    m_oWindow.Finish();
}

std::string C_FilteredPage::Narrow(const std::string& i_sMarks) const {
    // Empty marks stay empty instead of becoming a string of spaces.
    if (!m_bFiltering || i_sMarks.empty()) {
        return i_sMarks;
    }
    std::string sMarks;
    sMarks.reserve(m_vecShown.size());
    for (std::uint64_t uiRow : m_vecShown) {
        // A row beyond the marks gets a space, which keeps one letter per shown row.
        sMarks.push_back(uiRow < i_sMarks.size() ? i_sMarks[uiRow] : ' ');
    }
    return sMarks;
}

} // namespace tracectl
