// An edit between two sequences of lines written as a unified diff, the lines read as it goes.
#include "UnifiedDiff.h"

#include <deque>
#include <sstream>
#include <utility>

namespace tracectl {

namespace {

constexpr std::size_t kFlushSize = 1 << 16;

std::string Range(std::size_t i_uiStart, std::size_t i_uiCount) {
    // An empty range names the line before it, as diff -u does.
    const std::size_t uiFirst = i_uiCount == 0 ? i_uiStart : i_uiStart + 1;
    return i_uiCount == 1 ? std::to_string(uiFirst)
                          : std::to_string(uiFirst) + "," + std::to_string(i_uiCount);
}

// The end of a hunk whose first change ends at i_uiAfterFirst: the context after the last
// change that is no more than twice the context away from the next one. The context may be
// as large as the command line allows, hence no 2 * context.
std::size_t HunkEnd(const std::vector<E_EDIT>& i_vecEdits, std::size_t i_uiAfterFirst,
                    std::size_t i_uiContext) {
    std::size_t uiEnd = i_uiAfterFirst;
    for (;;) {
        while (uiEnd < i_vecEdits.size() && i_vecEdits[uiEnd] != E_EDIT::KEEP) {
            ++uiEnd;
        }
        std::size_t uiNext = uiEnd;
        while (uiNext < i_vecEdits.size() && i_vecEdits[uiNext] == E_EDIT::KEEP) {
            ++uiNext;
        }
        const std::size_t uiGap = uiNext - uiEnd;
        if (uiNext == i_vecEdits.size() ||
            (uiGap > i_uiContext && uiGap - i_uiContext > i_uiContext)) {
            return i_vecEdits.size() - uiEnd <= i_uiContext ? i_vecEdits.size()
                                                            : uiEnd + i_uiContext;
        }
        uiEnd = uiNext;
    }
}

// Walks the edit and both sources in step. The "@@" line of a hunk needs its line counts
// before its lines: they come from the edit, which a collided pair found later does not change
// (it counts one line on each side either way), so nothing but the context is ever held.
class C_DiffWriter {
public:
    C_DiffWriter(const std::vector<E_EDIT>& i_vecEdits, const C_DiffLayout& i_oLayout,
                 std::ostream& io_oOut)
        : m_vecEdits(i_vecEdits), m_oLayout(i_oLayout), m_oOut(io_oOut) {}

    bool Run(const LineSource& i_fnOld, const LineSource& i_fnNew) {
        std::string sOld;
        std::string sNew;
        for (std::size_t uiAt = 0; uiAt < m_vecEdits.size(); ++uiAt) {
            const E_EDIT eEdit = m_vecEdits[uiAt];
            const bool bRead = (eEdit == E_EDIT::ADD || i_fnOld(sOld)) &&
                               (eEdit == E_EDIT::REMOVE || i_fnNew(sNew));
            if (!bRead) {
                return false;
            }
            Write(uiAt, sOld, sNew);
        }
        std::string sMore;
        if (i_fnOld(sMore) || i_fnNew(sMore)) {
            return false;
        }
        m_oOut.write(m_sBuffer.data(), static_cast<std::streamsize>(m_sBuffer.size()));
        return true;
    }

    bool Differ() const { return m_bNamed; }

private:
    // The edit at i_uiAt, with the lines it read (io_sOld may be taken as context).
    void Write(std::size_t i_uiAt, std::string& io_sOld, const std::string& i_sNew) {
        const E_EDIT eEdit = m_vecEdits[i_uiAt];
        const bool bKept = eEdit == E_EDIT::KEEP && io_sOld == i_sNew;
        if (!bKept && i_uiAt >= m_uiHunkEnd) {
            OpenHunk(i_uiAt);
        }
        if (i_uiAt >= m_uiHunkEnd) {
            Remember(io_sOld);
        } else if (bKept) {
            Put(' ', io_sOld);
        } else {
            if (eEdit != E_EDIT::ADD) {
                Put('-', io_sOld);
            }
            if (eEdit != E_EDIT::REMOVE) {
                Put('+', i_sNew);
            }
        }
        m_uiOld += eEdit != E_EDIT::ADD ? 1U : 0U;
        m_uiNew += eEdit != E_EDIT::REMOVE ? 1U : 0U;
    }

    // A kept line between hunks: the last ones may lead the next hunk.
    void Remember(std::string& io_sLine) {
        if (m_oLayout.m_uiContext == 0) {
            return;
        }
        m_dqContext.push_back(std::move(io_sLine));
        if (m_dqContext.size() > m_oLayout.m_uiContext) {
            m_dqContext.pop_front();
        }
    }

    void OpenHunk(std::size_t i_uiAt) {
        const std::size_t uiLead = m_dqContext.size();
        m_uiHunkEnd = HunkEnd(m_vecEdits, i_uiAt + 1, m_oLayout.m_uiContext);
        std::size_t uiOldCount = 0;
        std::size_t uiNewCount = 0;
        for (std::size_t uiAt = i_uiAt - uiLead; uiAt < m_uiHunkEnd; ++uiAt) {
            uiOldCount += m_vecEdits[uiAt] != E_EDIT::ADD ? 1U : 0U;
            uiNewCount += m_vecEdits[uiAt] != E_EDIT::REMOVE ? 1U : 0U;
        }
        if (!m_bNamed) {
            m_sBuffer += "--- " + m_oLayout.m_sOldName + "\n+++ " + m_oLayout.m_sNewName + "\n";
            m_bNamed = true;
        }
        m_sBuffer += "@@ -" + Range(m_uiOld - uiLead, uiOldCount) + " +" +
                     Range(m_uiNew - uiLead, uiNewCount) + " @@\n";
        for (const std::string& sLine : m_dqContext) {
            Put(' ', sLine);
        }
        m_dqContext.clear();
    }

    void Put(char i_cMark, const std::string& i_sLine) {
        m_sBuffer += i_cMark;
        m_sBuffer += i_sLine;
        m_sBuffer += '\n';
        if (m_sBuffer.size() >= kFlushSize) {
            m_oOut.write(m_sBuffer.data(), static_cast<std::streamsize>(m_sBuffer.size()));
            m_sBuffer.clear();
        }
    }

    const std::vector<E_EDIT>& m_vecEdits;
    const C_DiffLayout& m_oLayout;
    std::ostream& m_oOut;
    std::string m_sBuffer;
    std::deque<std::string>
        m_dqContext;         ///< the kept lines since the last hunk, at most the context
    std::size_t m_uiOld = 0; ///< lines of each side read so far
    std::size_t m_uiNew = 0;
    std::size_t m_uiHunkEnd = 0; ///< the open hunk ends before this edit
    bool m_bNamed = false;
};

LineSource Lines(const std::vector<std::string>& i_vecLines) {
    return [&i_vecLines, uiNext = std::size_t{0}](std::string& o_sLine) mutable {
        if (uiNext == i_vecLines.size()) {
            return false;
        }
        o_sLine = i_vecLines[uiNext++];
        return true;
    };
}

} // namespace

bool WriteUnifiedDiff(const std::vector<E_EDIT>& i_vecEdits, const LineSource& i_fnOld,
                      const LineSource& i_fnNew, const C_DiffLayout& i_oLayout,
                      std::ostream& io_oOut, bool& o_bDiffer) {
    C_DiffWriter oWriter(i_vecEdits, i_oLayout, io_oOut);
    const bool bWritten = oWriter.Run(i_fnOld, i_fnNew);
    o_bDiffer = oWriter.Differ();
    return bWritten;
}

bool WriteUnifiedDiff(const std::vector<std::string>& i_vecOld,
                      const std::vector<std::string>& i_vecNew, const C_DiffLayout& i_oLayout,
                      std::ostream& io_oOut) {
    std::vector<std::uint64_t> vecOldHashes;
    vecOldHashes.reserve(i_vecOld.size());
    for (const std::string& sLine : i_vecOld) {
        vecOldHashes.push_back(LineHash(sLine));
    }
    std::vector<std::uint64_t> vecNewHashes;
    vecNewHashes.reserve(i_vecNew.size());
    for (const std::string& sLine : i_vecNew) {
        vecNewHashes.push_back(LineHash(sLine));
    }
    const std::vector<E_EDIT> vecEdits = ShortestEdit(vecOldHashes, vecNewHashes);
    bool bDiffer = false;
    // Lines held in memory are the lines the edit was made of: they always match it.
    WriteUnifiedDiff(vecEdits, Lines(i_vecOld), Lines(i_vecNew), i_oLayout, io_oOut, bDiffer);
    return bDiffer;
}

std::string UnifiedDiff(const std::vector<std::string>& i_vecOld,
                        const std::vector<std::string>& i_vecNew, const std::string& i_sOldName,
                        const std::string& i_sNewName, std::size_t i_uiContext) {
    std::ostringstream oOut;
    WriteUnifiedDiff(i_vecOld, i_vecNew, C_DiffLayout{i_sOldName, i_sNewName, i_uiContext}, oOut);
    return oOut.str();
}

} // namespace tracectl
