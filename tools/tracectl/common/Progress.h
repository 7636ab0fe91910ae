// A progress line on standard error for work that lasts: shown only on a terminal, and only
// once the work has taken longer than a moment, so that quick runs and pipes stay quiet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tracectl {

class C_Progress {
public:
    /// Starts watching: i_sWhat names the work ("recording"), i_uiTotal its steps (0: not
    /// known, then only the steps done are shown), i_sUnit what a step is ("": work that is
    /// not counted, only named). With i_bEnabled false nothing is ever shown (someone is
    /// typing on the terminal).
    C_Progress(const std::string& i_sWhat, std::uint64_t i_uiTotal,
               const std::string& i_sUnit = "lines", bool i_bEnabled = true);
    C_Progress(const C_Progress&) = delete;
    C_Progress& operator=(const C_Progress&) = delete;
    /// Stops and clears the line.
    ~C_Progress();

    /// One more step done; cheap enough for every line of a script.
    void Step() { m_uiDone.fetch_add(1, std::memory_order_relaxed); }
    /// Names the current phase ("finalising"): shown from then on.
    void SetPhase(const std::string& i_sPhase);
    /// Stops now; the destructor then does nothing.
    void Stop();

    /// How long work runs before the line appears, in milliseconds.
    static constexpr int kDelayMs = 1500;

private:
    void Run();
    std::string Line();

    std::string m_sWhat;
    std::uint64_t m_uiTotal;
    std::string m_sUnit;
    std::atomic<std::uint64_t> m_uiDone{0};
    std::mutex m_oMutex;
    std::condition_variable m_oWake;
    std::string m_sPhase;
    bool m_bStop = false;
    bool m_bShown = false;
    std::thread m_oThread;
};

} // namespace tracectl
