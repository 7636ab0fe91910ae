// What `tracectl follow` prints of each record: its filters, and the text and JSON lines.
#pragma once

#include "FollowLog.h"

#include <cstdio>
#include <string>

namespace tracectl {

/// The filters of follow, as the page's: a least level, a session, a logger and its
/// descendants. A header record has the logger "Header" and neither level nor session.
struct FollowFilter {
    int m_iLeastRank = -1; ///< -1: any level
    std::string m_sSession;
    std::string m_sLogger;

    /// Reads a level: TRACE, DEBUG, INFO, WARN (or WARNING), ERROR, FATAL in any case, or a
    /// trace level 0-3 as the trace manager writes it (0 WARN, 2 DEBUG, 1 and 3 INFO).
    bool SetLevel(const std::string& i_sLevel);
    bool Accept(const FollowedRecord& i_oRecord) const;
};

/// i_sText made safe for a terminal: control characters (but tab) as \xNN or \u00NN,
/// invalid UTF-8 as U+FFFD; i_sIndent after each line feed, kept.
std::string TerminalText(const std::string& i_sText, const std::string& i_sIndent);

/// Prints what the follower sees on io_pOutput, as text lines or as JSON lines.
class FollowPrinter : public FollowListener {
public:
    FollowPrinter(std::FILE* io_pOutput, bool i_bJson, FollowFilter i_oFilter);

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
    FollowFilter m_oFilter;
    bool m_bGood = true;
};

} // namespace tracectl
