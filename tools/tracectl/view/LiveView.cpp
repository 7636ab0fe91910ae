// `tracectl view --live`: follows the running trace and serves its page until stopped.
#include "Live.h"
#include "LiveServer.h"
#include "common/Commands.h"
#include "follow/FilteredListener.h"
#include "follow/LiveDecipher.h"
#include "record/StopSignals.h"

#include <CLI/CLI.hpp>

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
#if defined(__GLIBC__)
    // The page drops its oldest rows while new ones come. glibc raises its mmap threshold to
    // the size of each large block freed, so that large rows would then be carved from the heap
    // and leave it fragmented and growing; a fixed threshold gives each large row a mapping of
    // its own, returned when the row is dropped.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    C_LiveRecords oRecords;
    // The filters see each record in clear when it is deciphered.
    C_FilteredListener oFiltered(oRecords, i_oOptions.m_oFilters);
    // A record that does not decipher is no reason to stop watching: it keeps its token, its
    // row and the status say why.
    C_DecipheringListener oDecipher(
        oFiltered,
        [&oRecords](const FollowedRecord& i_oRecord, ReadStatus, const std::string& i_sMessage) {
            oRecords.Undeciphered(i_oRecord, i_sMessage);
            return C_DecipheringListener::E_Answer::kLeaveOut;
        });
    std::string sError;
    int iExit = kExitOk;
    if (i_oOptions.m_bDecipher && !oDecipher.Start(i_oOptions.m_sKeyFile, sError, iExit)) {
        PrintError(sError);
        return iExit;
    }
    FollowPlace oPlace;
    if (!ResolvePlace(i_oOptions.m_oPlace, oPlace)) {
        return kExitFailed;
    }
    C_LiveServer oServer(oRecords, "Live trace " + oPlace.m_sLogDirectory);
    if (!oServer.Start(i_oOptions.m_iPort, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    NoteFollowing(oPlace);
    std::cout << oServer.Address() << std::endl;
    CatchStopSignals();
    C_LogFollower oFollower(oPlace);
    // The page shows the running trace whole: it is opened to look at it.
    oFollower.Run(i_oOptions.m_bDecipher ? static_cast<FollowListener&>(oDecipher) : oFiltered,
                  true, []() { return StopSignal() != 0; });
    oServer.Stop();
    return kExitOk;
}

} // namespace tracectl
