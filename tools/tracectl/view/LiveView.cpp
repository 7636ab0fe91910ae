// `tracectl view --live`: follows the running trace and serves its page until stopped.
#include "Live.h"
#include "LiveServer.h"
#include "common/Commands.h"
#include "follow/FilteredListener.h"
#include "record/StopSignals.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace tracectl {

std::shared_ptr<LiveOptions> AddLiveOptions(CLI::App& io_oView) {
    auto pOptions = std::make_shared<LiveOptions>();
    io_oView.add_flag("--live", pOptions->m_bLive,
                      "Serve the page of the running trace on 127.0.0.1, updated as records "
                      "arrive, trace after trace (no TRACE)");
    io_oView.add_option("--port", pOptions->m_iPort, "With --live: the port (default: a free one)")
        ->check(CLI::Range(0, 65535));
    AddFollowPlaceOptions(io_oView, pOptions->m_oPlace);
    return pOptions;
}

int RunLiveView(const LiveOptions& i_oOptions) {
    FollowPlace oPlace;
    if (!ResolvePlace(i_oOptions.m_oPlace, oPlace)) {
        return kExitFailed;
    }
    C_LiveRecords oRecords;
    C_LiveServer oServer(oRecords, "Live trace " + oPlace.m_sLogDirectory);
    std::string sError;
    if (!oServer.Start(i_oOptions.m_iPort, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    NoteFollowing(oPlace);
    std::cout << oServer.Address() << std::endl;
    CatchStopSignals();
    C_FilteredListener oFiltered(oRecords, i_oOptions.m_oFilters);
    C_LogFollower oFollower(oPlace);
    // The page shows the running trace whole: it is opened to look at it.
    oFollower.Run(oFiltered, true, []() { return StopSignal() != 0; });
    oServer.Stop();
    return kExitOk;
}

} // namespace tracectl
