// Filtering the followed records.
#include "FilteredListener.h"

#include <utility>

namespace tracectl {

// Record drops what fails the criteria, then either forwards a record or queues it while catching
// up. The first start, end or idle event ends that phase through Release, before the event itself
// is passed on. The catching-up flag reads the member, as the parameter is already moved from.
C_FilteredListener::C_FilteredListener(FollowListener& io_oNext, RecordFilters i_oFilters)
    : m_oNext(io_oNext), m_oFilters(std::move(i_oFilters)),
      m_bCatchingUp(m_oFilters.m_oWindow.m_uiLast != 0) {}

bool C_FilteredListener::Open() const {
    const std::uint64_t uiLimit = m_oFilters.m_oWindow.m_uiLimit;
    return uiLimit == 0 || m_uiTaken < uiLimit;
}

void C_FilteredListener::Release() {
    m_bCatchingUp = false;
    // The limit applies oldest first: with five waiting and a limit of three, the two newest are
    // discarded below.
    for (; !m_dqLast.empty() && Open(); m_dqLast.pop_front()) {
        ++m_uiTaken;
        m_oNext.Record(m_dqLast.front());
    }
    m_dqLast.clear();
}

void C_FilteredListener::TraceStarted() {
    Release();
    m_oNext.TraceStarted();
}

void C_FilteredListener::Record(const FollowedRecord& i_oRecord) {
    if (i_oRecord.m_bHeader) {
        m_oNext.Record(i_oRecord);
        return;
    }
    // The limit counts the records that go on: those of the first scan once they do.
    if (!Open() || !RecordPasses(m_oFilters.m_oCriteria, i_oRecord.m_oRow)) {
        return;
    }
    if (!m_bCatchingUp) {
        ++m_uiTaken;
        m_oNext.Record(i_oRecord);
        return;
    }
    // Catching up implies a nonzero count, so a full queue has a front to drop.
    if (m_dqLast.size() == m_oFilters.m_oWindow.m_uiLast) {
        m_dqLast.pop_front();
    }
    m_dqLast.push_back(i_oRecord);
}

void C_FilteredListener::TraceEnded(const std::string& i_sFinishedFile) {
    Release();
    m_oNext.TraceEnded(i_sFinishedFile);
}

void C_FilteredListener::Idle() {
    Release();
    m_oNext.Idle();
}

} // namespace tracectl
