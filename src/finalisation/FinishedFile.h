// The finished trace file: written under a temporary name, then moved into a free name.
#pragma once

#include <string>

namespace tracemanager {

/// A name beside i_sTarget that no other finalisation uses: a leading dot, the target's file
/// name, this process's id and a counter, and ".partial", so that a person who finds one left
/// by a killed process sees what it is.
std::string PartialFileName(const std::string& i_sTarget);

/// Whether a file name (no directory) is one that PartialFileName makes:
/// ".<name>.<pid>-<n>.partial".
bool IsPartialFileName(const std::string& i_sName);

/// The name of the i_iNumber-th try for i_sTarget: the target itself for 1, otherwise "-2",
/// "-3", ... inserted before a final ".xml".
std::string NumberedName(const std::string& i_sTarget, int i_iNumber);

/// Moves the whole file i_sPartial to i_sTarget, or to the first numbered name that is free,
/// never replacing anything that stands there (a file, a directory, a link), then syncs the
/// directory. o_sFinished answers the name it now has. False when no name could be taken;
/// i_sPartial then stays where it is.
bool MoveToFreeName(const std::string& i_sPartial, const std::string& i_sTarget,
                    std::string& o_sFinished);

/// Removes a file this process left under a partial name; nothing else.
void RemovePartialFile(const std::string& i_sPartial);

} // namespace tracemanager
