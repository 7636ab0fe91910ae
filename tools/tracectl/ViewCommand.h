// `tracectl view TRACE`: a finished trace rendered as an HTML page through EngineViewer.xsl.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tracectl {

struct ViewOptions {
    std::string m_sTrace;      ///< the trace file to show
    std::string m_sPage;       ///< the page to write; empty: beside the trace; "-": stdout
    std::string m_sStyleSheet; ///< empty: the first EngineViewer.xsl of StyleSheetPlaces
    bool m_bDecipher = false;  ///< decipher enciphered records first, with the built-in key
};

/// The page written when no -o is given: the trace's path with ".xml" replaced by ".html", or
/// with ".html" appended when it does not end in ".xml".
std::string DefaultPagePath(const std::string& i_sTrace);

/// Where EngineViewer.xsl is looked for when no --xsl is given, in this order: the data
/// directory of an installed tracectl (share/tracemanager beside its bin directory), then the
/// config folder of the source tree it was built from.
std::vector<std::string> StyleSheetPlaces();

/// Renders the trace. kExitOk when the whole trace is on the page; kExitFailed when no page
/// was written, or when the page shows only what could be read of a trace that is not
/// well-formed (it says so at its top); kExitUsage when the page would overwrite the trace.
int RunView(const ViewOptions& i_oOptions);

void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode);

} // namespace tracectl
