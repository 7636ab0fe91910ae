// The shortest edit between two sequences of lines (Myers), and its unified diff.
#pragma once

#include <string>
#include <vector>

namespace tracectl {

/// A unified diff of the lines with i_uiContext lines of context around each change, after
/// the "--- " and "+++ " lines naming both sides; empty when the lines are equal.
std::string UnifiedDiff(const std::vector<std::string>& i_vecOld,
                        const std::vector<std::string>& i_vecNew, const std::string& i_sOldName,
                        const std::string& i_sNewName, std::size_t i_uiContext);

} // namespace tracectl
