// Colouring show's lines by the level of their record.
#pragma once

#include <string>

namespace tracectl {

/// Whether lines are coloured: "always", "never", or "auto" (when the output is a terminal and
/// NO_COLOR is unset or empty).
bool UseColor(const std::string& i_sMode, bool i_bTerminal);

/// i_sLine in the colour of the level: FATAL and ERROR red (FATAL bold), WARN yellow, DEBUG and
/// TRACE dim; other levels as they are.
std::string ColorLine(const std::string& i_sLine, const std::string& i_sLevel);

} // namespace tracectl
