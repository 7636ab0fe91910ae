// The search for a shortest edit between two sequences of hashes, in memory linear in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tracectl {

/// Marks in o_vecXChanged and o_vecYChanged the lines of each sequence that a longest common
/// subsequence leaves out. Past i_lCostLimit steps of the search in one part, the part is split
/// at the best point found so far: the marks still make an edit, which may then be longer than
/// the shortest. Memory: two frontiers of 8 bytes a line, and a bit a line for the marks.
void MarkChanges(const std::vector<std::uint64_t>& i_vecX, const std::vector<std::uint64_t>& i_vecY,
                 long i_lCostLimit, std::vector<bool>& o_vecXChanged,
                 std::vector<bool>& o_vecYChanged);

/// GNU diff's cost limit for sequences of i_uiLength lines in all: about the square root of the
/// length, and no less than 4096 steps.
long DefaultCostLimit(std::size_t i_uiLength);

} // namespace tracectl
