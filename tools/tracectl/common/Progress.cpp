// The progress line: a watcher thread that writes to standard error, never to standard output.
#include "Progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace tracectl {

// Shows a progress line from a background thread while the caller's thread counts steps. The
// thread starts only when standard error is a terminal; otherwise steps are still counted but
// nothing is drawn. m_oMutex guards the phase and the stop flag, and the step count is atomic, so
// Step takes no lock.
C_Progress::C_Progress(const std::string& i_sWhat, std::uint64_t i_uiTotal,
                       const std::string& i_sUnit, bool i_bEnabled)
    : m_sWhat(i_sWhat), m_uiTotal(i_uiTotal), m_sUnit(i_sUnit) {
    if (i_bEnabled && ::isatty(STDERR_FILENO) == 1) {
        m_oThread = std::thread(&C_Progress::Run, this);
    }
}

C_Progress::~C_Progress() {
    Stop();
}

void C_Progress::SetPhase(const std::string& i_sPhase) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_sPhase = i_sPhase;
}

void C_Progress::Stop() {
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        // Set under the mutex so that the watcher cannot miss it between testing the flag and
        // going to sleep.
        m_bStop = true;
    }
    m_oWake.notify_all();
    // False when no thread was started or an earlier Stop already joined it, so repeated calls are
    // harmless.
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
}

// Run calls this with m_oMutex held, which protects m_sPhase.
std::string C_Progress::Line() {
    std::string sLine = "tracectl: " + m_sWhat;
    if (!m_sUnit.empty()) {
        sLine += ": " + std::to_string(m_uiDone.load());
        if (m_uiTotal > 0) {
            sLine += "/" + std::to_string(m_uiTotal);
        }
        sLine += " " + m_sUnit;
    }
    if (!m_sPhase.empty()) {
        sLine += ", " + m_sPhase;
    }
    return sLine;
}

void C_Progress::Run() {
    std::unique_lock<std::mutex> oLock(m_oMutex);
    // Waiting releases the mutex, so SetPhase and Stop are not held up; work that ends within the
    // delay draws nothing.
    if (m_oWake.wait_for(oLock, std::chrono::milliseconds(kDelayMs), [this] { return m_bStop; })) {
        return;
    }
    while (!m_bStop) {
        // "\r" and erase-to-end-of-line: one line, rewritten in place.
        std::fprintf(stderr, "\r%s\033[K", Line().c_str());
        std::fflush(stderr);
        m_bShown = true;
        m_oWake.wait_for(oLock, std::chrono::milliseconds(250), [this] { return m_bStop; });
    }
    if (m_bShown) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

} // namespace tracectl
