// The stop signals of tracectl record: noted in a flag that the trace run looks at.
#include "StopSignals.h"

#include <csignal>

namespace tracectl {

namespace {

volatile std::sig_atomic_t g_iStopSignal = 0;

void OnStop(int i_iSignal) {
    if (g_iStopSignal == 0) {
        g_iStopSignal = i_iSignal;
    }
}

} // namespace

void CatchStopSignals() {
    struct sigaction oAction {};
    oAction.sa_handler = &OnStop;
    sigemptyset(&oAction.sa_mask);
    // Restarted: an interrupted write of a log file must not become a lost record.
    oAction.sa_flags = SA_RESTART;
    sigaction(SIGINT, &oAction, nullptr);
    sigaction(SIGTERM, &oAction, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal() {
    return g_iStopSignal;
}

const char* StopSignalName(int i_iSignal) {
    switch (i_iSignal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

} // namespace tracectl
