// The record filters between the follower and what shows its records (follow's lines, the
// live page).
#pragma once

#include "FollowLog.h"
#include "common/RecordFilterOptions.h"

#include <deque>

namespace tracectl {

/// Hands io_oNext the records that pass the filters: header records always, the others when
/// they pass the criteria, at most the limit's first ones. With a last count, the records of
/// the first scan (what the trace held when following started; the follower must read it from
/// its start) wait in a ring of that many and go on once the scan is done, as tail -n has it;
/// later records go on as they come.
class C_FilteredListener : public FollowListener {
public:
    C_FilteredListener(FollowListener& io_oNext, RecordFilters i_oFilters);

    void TraceStarted() override;
    void Record(const FollowedRecord& i_oRecord) override;
    void TraceEnded(const std::string& i_sFinishedFile) override;
    void Idle() override;

    /// False once the limit was reached: nothing more will go on.
    bool Open() const;

private:
    void Release();

    FollowListener& m_oNext;
    RecordFilters m_oFilters;
    bool m_bCatchingUp; ///< the first scan is not done yet
    std::uint64_t m_uiTaken = 0;
    std::deque<FollowedRecord> m_dqLast;
};

} // namespace tracectl
