// `tracectl view --live`: the viewer's page served on 127.0.0.1, following the running trace.
#pragma once

#include "common/RecordFilterOptions.h"
#include "follow/Follow.h"

#include <memory>

namespace CLI {
class App;
}

namespace tracectl {

struct LiveOptions {
    bool m_bLive = false;
    int m_iPort = 0; ///< 0: a free port
    FollowPlaceOptions m_oPlace;
    bool m_bDecipher = false; ///< view's --decipher
    std::string m_sKeyFile;   ///< view's --key-file
    RecordFilters m_oFilters; ///< the records the page shows, from view's filter options
};

/// Adds --live, --port and the options that name the trace to the view command.
std::shared_ptr<LiveOptions> AddLiveOptions(CLI::App& io_oView);

/// Serves the page until SIGINT or SIGTERM; the exit code.
int RunLiveView(const LiveOptions& i_oOptions);

} // namespace tracectl
