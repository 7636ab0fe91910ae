// Which records a reader passes on: the one rule behind every subcommand's --level, --logger,
// --session, --where, --grep, --since and --until, and the window of -n and --limit.
#pragma once

#include "RecordModel.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tracectl {

/// The rank of a level: TRACE 0, DEBUG 1, INFO 2, WARN (or WARNING) 3, ERROR 4, FATAL 5 in any
/// case, or a level number as the trace manager's host passes it (0 WARN, 2 DEBUG, 1 and 3
/// INFO); -1 for anything else.
int ReadLevelRank(const std::string& i_sLevel);

/// A POSIX extended regular expression (regcomp, not std::regex, whose matcher recurses as
/// deep as the text is long).
class C_TextPattern {
public:
    C_TextPattern();
    ~C_TextPattern();
    C_TextPattern(const C_TextPattern&) = delete;
    C_TextPattern& operator=(const C_TextPattern&) = delete;

    /// False with o_sError (regerror's words) when i_sPattern is not a regular expression.
    bool Compile(const std::string& i_sPattern, std::string& o_sError);
    /// Whether the pattern is found anywhere in i_sText, which may hold NUL characters.
    bool Search(const std::string& i_sText) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_pCompiled;
};

/// What a record must be to pass; empty members do not filter. Header records pass whatever
/// the criteria: they say which trace the records belong to.
struct RecordCriteria {
    int m_iLeastRank = -1; ///< -1: any level
    std::string m_sLogger; ///< the logger or one of its descendants ("a.b" takes "a.b.c")
    std::string m_sSession;
    /// The message element's attributes, each exactly ("session" is the record's session).
    std::vector<std::pair<std::string, std::string>> m_vecWhere;
    std::shared_ptr<const C_TextPattern> m_pGrep; ///< in the text or an attribute's value
    std::string m_sSince; ///< "YYYY-MM-DD HH:MM:SS", compared with the record's time as text
    std::string m_sUntil; ///< "YYYY-MM-DD HH:MM:SS.999"

    bool Empty() const;
};

/// Whether i_oRecord passes i_oCriteria.
bool RecordPasses(const RecordCriteria& i_oCriteria, const TraceRecord& i_oRecord);

/// The reading library's filter hook for i_oCriteria.
std::function<bool(const TraceRecord&)> MakeRecordFilter(RecordCriteria i_oCriteria);

/// --limit N and -n N over the records that passed the criteria, in their order: at most the
/// first m_uiLimit of them, then of those the last m_uiLast. 0: no bound.
struct RecordWindowBounds {
    std::uint64_t m_uiLimit = 0;
    std::uint64_t m_uiLast = 0;

    bool Bounded() const { return m_uiLimit != 0 || m_uiLast != 0; }
};

/// Applies RecordWindowBounds to whatever a reader hands on (records, lines). With a last
/// count, the items wait in a ring of that many, so memory stays bounded by it; they go on at
/// Finish. Header items go on at once and count for neither bound.
template <typename T> class C_RecordWindow {
public:
    using Sink = std::function<void(T&&)>;

    C_RecordWindow(const RecordWindowBounds& i_oBounds, Sink i_fnSink)
        : m_oBounds(i_oBounds), m_fnSink(std::move(i_fnSink)) {}

    /// Whether a further record can still go on: false once the limit was reached, when the
    /// reader need not format the rest.
    bool Open() const { return m_oBounds.m_uiLimit == 0 || m_uiTaken < m_oBounds.m_uiLimit; }

    /// Hands i_oItem to the sink at once when no last-N window holds it back; the sink may leave
    /// it as it is, so that a caller can reuse one buffer for every record.
    void Add(const T& i_oItem, bool i_bHeader) { Add(T(i_oItem), i_bHeader); }
    void Add(T&& i_oItem, bool i_bHeader) {
        if (i_bHeader) {
            m_fnSink(std::move(i_oItem));
            return;
        }
        if (!Open()) {
            return;
        }
        ++m_uiTaken;
        if (m_oBounds.m_uiLast == 0) {
            m_fnSink(std::move(i_oItem));
            return;
        }
        if (m_dqLast.size() == m_oBounds.m_uiLast) {
            m_dqLast.pop_front();
        }
        m_dqLast.push_back(std::move(i_oItem));
    }

    /// Hands on the last records kept.
    void Finish() {
        while (!m_dqLast.empty()) {
            T oItem = std::move(m_dqLast.front());
            m_dqLast.pop_front();
            m_fnSink(std::move(oItem));
        }
    }

private:
    RecordWindowBounds m_oBounds;
    Sink m_fnSink;
    std::uint64_t m_uiTaken = 0;
    std::deque<T> m_dqLast;
};

} // namespace tracectl
