// An edit between two sequences of lines written as a unified diff, the lines read as it goes.
#pragma once

#include "LineDiff.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tracectl {

/// Gives the next line of one side in o_sLine; false after the last one.
using LineSource = std::function<bool(std::string& o_sLine)>;

/// The names that the "--- " and "+++ " lines give the two sides, and the lines of context
/// around each change.
struct C_DiffLayout {
    std::string m_sOldName;
    std::string m_sNewName;
    std::size_t m_uiContext = 3;
};

/// Writes the unified diff of i_vecEdits to io_oOut, drawing the lines of each side from its
/// source in order, so that no more than the context is held at a time. A pair the edit keeps
/// whose lines differ (their hashes collided) is written as a change: what is written always
/// turns the first side into the second. o_bDiffer: something was written. False when a
/// source has fewer or more lines than the edit (the input changed while it was read); what
/// was written by then is incomplete.
bool WriteUnifiedDiff(const std::vector<E_EDIT>& i_vecEdits, const LineSource& i_fnOld,
                      const LineSource& i_fnNew, const C_DiffLayout& i_oLayout,
                      std::ostream& io_oOut, bool& o_bDiffer);

/// The same for lines held in memory; true when they differ.
bool WriteUnifiedDiff(const std::vector<std::string>& i_vecOld,
                      const std::vector<std::string>& i_vecNew, const C_DiffLayout& i_oLayout,
                      std::ostream& io_oOut);

/// The unified diff of the lines as a string, after the "--- " and "+++ " lines naming both
/// sides; empty when the lines are equal.
std::string UnifiedDiff(const std::vector<std::string>& i_vecOld,
                        const std::vector<std::string>& i_vecNew, const std::string& i_sOldName,
                        const std::string& i_sNewName, std::size_t i_uiContext);

} // namespace tracectl
