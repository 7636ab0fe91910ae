// Finishes a trace whose log files hold records that are not well-formed XML.
#pragma once

#include <string>

namespace tracemanager {

/// Resolves the wrapper file into i_sTarget as the translator does, but from copies of the
/// header and content log files beside it in which every line that cannot be part of
/// well-formed XML is carried in an Unparsed element (xml/RecordCarrier.h). The copies and
/// their wrapper have names of their own in the log directory, created exclusively, and are
/// removed again; the log files are not changed. On success the manager's diagnostic line
/// says how many records were carried. False when a file could not be read or written, or
/// the translation failed.
bool ResolveCarryingRecords(const std::string& i_sWrapperFile, const std::string& i_sTarget);

/// Whether a file name (no directory) is one that ResolveCarryingRecords gives its copies.
bool IsCarriedCopyName(const std::string& i_sName);

} // namespace tracemanager
