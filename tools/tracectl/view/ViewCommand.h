// `tracectl view TRACE`: a finished trace rendered as an HTML page.
#pragma once

#include "common/Commands.h"
#include "common/OutputOptions.h"
#include "common/RecordFilterOptions.h"

#include <string>

namespace tracectl {

struct ViewOptions {
    std::string m_sTrace;      ///< the trace file to show
    std::string m_sPage;       ///< the page to write; empty: beside the trace; "-": stdout
    OutputOptions m_oOutput;   ///< -o/--output and --output-file, read into m_sPage
    std::string m_sStyleSheet; ///< empty: the streamed page; else an XSLT style sheet to apply
    bool m_bDecipher = false;  ///< show enciphered records in clear
    std::string m_sKeyFile;    ///< with m_bDecipher: the key file; empty: the build's key
    RecordFilterOptions m_oFilterOptions;
    RecordFilters m_oFilters; ///< the records the page holds, read from m_oFilterOptions
};

/// The page written when no -o is given: the trace's path with ".xml" replaced by ".html", or
/// with ".html" appended when it does not end in ".xml".
std::string DefaultPagePath(const std::string& i_sTrace);

/// Renders the trace ('-': standard input, whose page goes to standard output unless another
/// is given). kExitOk when the whole trace is on the page; kExitFailed when no page was
/// written, or when the page shows only what could be read of a trace that is not well-formed
/// (it says so at its top); kExitUsage when the page would overwrite the trace; kExitRefused
/// when the trace was refused; with m_bDecipher, decipher's exit codes (TraceDecipher.h) when
/// a record does not decipher (the page shows the records before it) or the sealed sequence is
/// broken (the page shows every record), the page's top naming the first record concerned.
/// Never throws.
int RunView(const ViewOptions& i_oOptions);

} // namespace tracectl
