// `tracectl view --xsl FILE`: a page made by a style sheet, from the whole trace in a tree.
#pragma once

#include "OutputWriter.h"

#include <cstddef>
#include <string>

namespace tracectl {

/// A style sheet works on the whole trace as a tree, some 27 times the trace's size in memory:
/// larger traces are refused.
constexpr std::size_t kStyleSheetTraceLimit = std::size_t{64} * 1024 * 1024;

/// Renders i_sTrace with i_sStyleSheet into io_oPage (not yet committed); errors are printed.
/// kExitOk with o_sProblem set when the page shows only what could be read.
int RunStyleSheetView(const std::string& i_sTrace, const std::string& i_sShownName,
                      const std::string& i_sStyleSheet, C_OutputWriter& io_oPage,
                      std::string& o_sProblem);

} // namespace tracectl
