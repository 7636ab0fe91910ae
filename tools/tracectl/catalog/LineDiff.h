// The shortest edit between two sequences of records, found on their hashes in linear space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tracectl {

/// One step of an edit: a record kept on both sides, removed from the first or added from the
/// second.
enum class E_EDIT : std::uint8_t { KEEP, REMOVE, ADD };

/// What records are compared by: SipHash-2-4 under a key drawn once per run, so that no trace
/// can be written to make two records collide. Equal lines always hash equal; two different
/// lines hash equal with a chance of 2^-64, which is why the printing of a diff confirms that
/// the lines it keeps are equal.
std::uint64_t LineHash(std::string_view i_sLine);

/// An edit that turns the sequence of hashes i_vecOld into i_vecNew, removals before additions
/// where they meet. It is a shortest one unless the sequences share so little that the search
/// passes i_uiCostLimit steps in one part (0: a limit that grows with the square root of their
/// length); there the edit is still right but may be longer, and the time stays bounded.
/// Memory is linear: about 50 bytes for each hash of the two sequences.
std::vector<E_EDIT> ShortestEdit(const std::vector<std::uint64_t>& i_vecOld,
                                 const std::vector<std::uint64_t>& i_vecNew,
                                 std::size_t i_uiCostLimit = 0);

} // namespace tracectl
