// What a finalisation that died leaves behind: its partial finished file beside the traces and
// the carried copies of the log files beside them.
#pragma once

#include <string>
#include <vector>

namespace tracemanager {

/// Removes from i_sTraceDirectory the partial files whose writer died: the name is one that
/// PartialFileName makes, the file is regular, unchanged for fs::kAbandonedAge seconds and
/// locked by no process. A live finalisation of any process keeps its file locked until it is
/// closed. The records such a file was made of are still in their log files or kept folder.
/// The abandoned temporary files of the registry file i_sRegistryFile (none when empty) go too
/// (fs::RemoveAbandonedTemporaries); when the registry lies in the trace directory, one look
/// through it finds both, for a directory that holds every trace is a long one to read.
void RemoveAbandonedFiles(const std::string& i_sTraceDirectory, const std::string& i_sRegistryFile);

/// Removes the carried copies (IsCarriedCopyName: "Carried_Header_*.xml" and the like) from the
/// directories of the log files. Only while the log directory lock is held: no live process then
/// finalises from those log files. The copies' records are still in the log files they were
/// copied from.
void RemoveLeftCarriedCopies(const std::vector<std::string>& i_vecLogFiles);

} // namespace tracemanager
