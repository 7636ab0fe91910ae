// The clean-up that every part of a trace file name goes through.
#pragma once

#include <string>

namespace tracemanager {

/// A space becomes a hyphen, a character that no file name may hold ("\/:*?<>|") an underscore.
void CleanNamePart(std::string& io_sText);

} // namespace tracemanager
