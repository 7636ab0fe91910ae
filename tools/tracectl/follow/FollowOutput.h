// What `tracectl follow` prints of each record: the text and JSON lines.
#pragma once

#include "FollowLog.h"

#include <cstdio>
#include <string>

namespace tracectl {

/// Prints what the follower sees on io_pOutput, as text lines or as JSON lines.
class FollowPrinter : public FollowListener {
public:
    FollowPrinter(std::FILE* io_pOutput, bool i_bJson);

    void TraceStarted() override;
    void Record(const FollowedRecord& i_oRecord) override;
    void TraceEnded(const std::string& i_sFinishedFile) override;
    void Idle() override;

    /// False once the output could not be written (a closed pipe).
    bool Good() const { return m_bGood; }

private:
    void Put(const std::string& i_sLine);

    std::FILE* m_pOutput;
    bool m_bJson;
    bool m_bGood = true;
};

} // namespace tracectl
