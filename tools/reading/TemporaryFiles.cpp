// Temporary files an interrupted command removes.
#include "TemporaryFiles.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tracectl {

namespace {

// A fixed table, so that the signal handler reads it without allocating or locking. A slot
// is free, being written, or holds a path; its generation changes whenever it is taken, so that
// a handler on another thread never removes a path it read half-way through a rewrite.
enum : int { kFree = 0, kWriting = 1, kNoted = 2 };

struct C_Slot {
    std::atomic<int> m_iState{kFree};
    std::atomic<unsigned> m_uiGeneration{0};
    char m_acPath[PATH_MAX];
};

// A command holds a handful at once (an output, a copy of standard input, a clear copy); a file
// beyond the table is still removed by its owner, only not on a signal.
constexpr int kSlots = 32;
C_Slot g_aoSlots[kSlots];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveNoted(int i_iSignal) {
    const int iError = errno;
    for (C_Slot& oSlot : g_aoSlots) {
        if (oSlot.m_iState.load(std::memory_order_acquire) != kNoted) {
            continue;
        }
        const unsigned uiGeneration = oSlot.m_uiGeneration.load(std::memory_order_acquire);
        char acPath[PATH_MAX];
        std::memcpy(acPath, oSlot.m_acPath, sizeof acPath);
        acPath[PATH_MAX - 1] = '\0';
        if (oSlot.m_iState.load(std::memory_order_acquire) == kNoted &&
            oSlot.m_uiGeneration.load(std::memory_order_acquire) == uiGeneration) {
            ::unlink(acPath);
        }
    }
    // The default action once this handler returns: the process ends by the signal.
    struct sigaction oDefault {};
    oDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&oDefault.sa_mask);
    ::sigaction(i_iSignal, &oDefault, nullptr);
    errno = iError;
    ::raise(i_iSignal);
}

void Note(const std::string& i_sPath) {
    if (i_sPath.size() >= PATH_MAX) {
        return;
    }
    for (C_Slot& oSlot : g_aoSlots) {
        int iFree = kFree;
        if (!oSlot.m_iState.compare_exchange_strong(iFree, kWriting, std::memory_order_acq_rel)) {
            continue;
        }
        oSlot.m_uiGeneration.fetch_add(1, std::memory_order_acq_rel);
        std::memcpy(oSlot.m_acPath, i_sPath.c_str(), i_sPath.size() + 1);
        oSlot.m_iState.store(kNoted, std::memory_order_release);
        return;
    }
}

// Blocks the signals that remove the files for as long as it lives, so that a file is never
// made without being noted.
class C_SignalsBlocked {
public:
    C_SignalsBlocked() {
        sigset_t oSet;
        ::sigemptyset(&oSet);
        for (const int iSignal : kSignals) {
            ::sigaddset(&oSet, iSignal);
        }
        ::pthread_sigmask(SIG_BLOCK, &oSet, &m_oBefore);
    }
    ~C_SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &m_oBefore, nullptr); }
    C_SignalsBlocked(const C_SignalsBlocked&) = delete;
    C_SignalsBlocked& operator=(const C_SignalsBlocked&) = delete;

private:
    sigset_t m_oBefore;
};

} // namespace

void RemoveTemporaryFilesOnSignal() {
    for (const int iSignal : kSignals) {
        struct sigaction oBefore {};
        if (::sigaction(iSignal, nullptr, &oBefore) != 0 || oBefore.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction oRemove {};
        oRemove.sa_handler = RemoveNoted;
        ::sigemptyset(&oRemove.sa_mask);
        for (const int iOther : kSignals) {
            ::sigaddset(&oRemove.sa_mask, iOther);
        }
        ::sigaction(iSignal, &oRemove, nullptr);
    }
}

int MakeTemporaryFile(std::string& io_sTemplate) {
    const C_SignalsBlocked oBlocked;
    const int iFile = ::mkstemp(io_sTemplate.data());
    if (iFile >= 0) {
        const int iError = errno;
        Note(io_sTemplate);
        errno = iError;
    }
    return iFile;
}

void ForgetTemporaryFile(const std::string& i_sPath) {
    for (C_Slot& oSlot : g_aoSlots) {
        if (oSlot.m_iState.load(std::memory_order_acquire) == kNoted && i_sPath == oSlot.m_acPath) {
            oSlot.m_iState.store(kFree, std::memory_order_release);
            return;
        }
    }
}

void RemoveTemporaryFile(const std::string& i_sPath) {
    // Removed before it is forgotten: a signal in between finds nothing left to remove.
    std::remove(i_sPath.c_str());
    ForgetTemporaryFile(i_sPath);
}

} // namespace tracectl
