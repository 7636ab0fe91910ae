// The records a page holds when the command line filters them.
#pragma once

#include "TraceStream.h"
#include "common/RecordFilterOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tracectl {

/// Hands io_oPage the header records and the rows that pass the filters (with -n, the last
/// ones, held until Finish), and keeps which rows of the trace those are, so that a letter per
/// row of the trace (the seal's marks) can be narrowed to the page's rows. Without a filter,
/// every row goes straight on and nothing is kept per row.
class C_FilteredPage : public RecordSink {
public:
    C_FilteredPage(RecordSink& io_oPage, const RecordFilters& i_oFilters);

    void Header(const RecordNode& i_oRecord) override;
    void Row(const TraceRecord& i_oRow) override;
    bool WantsMarkup() const override { return m_oPage.WantsMarkup(); }

    /// Hands on the rows held for -n.
    void Finish();
    /// The letters of i_sMarks (one per row of the trace) of the rows on the page.
    std::string Narrow(const std::string& i_sMarks) const;

private:
    struct HeldRow {
        TraceRecord m_oRecord;
        std::uint64_t m_uiRow = 0;
    };

    RecordSink& m_oPage;
    const RecordFilters& m_oFilters;
    bool m_bFiltering;
    C_RecordWindow<HeldRow> m_oWindow;
    std::uint64_t m_uiRows = 0;            ///< rows of the trace read so far
    std::vector<std::uint64_t> m_vecShown; ///< the trace's row of each row on the page
};

} // namespace tracectl
