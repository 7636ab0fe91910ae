// The log directory a run of tracectl records into, beside the traces, held for the whole run.
#include "LogSlot.h"

#include "TraceNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracectl {

bool HoldsRecords(const std::string& i_sDirectory) {
    for (const char* sName :
         {tracemanager::names::kHeaderLogFile, tracemanager::names::kContentLogFile}) {
        struct stat oStat {};
        if (::lstat((i_sDirectory + "/" + sName).c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode) &&
            oStat.st_size > 0) {
            return true;
        }
    }
    return false;
}

namespace {

/// Enough for many runs at once on one trace directory; a run finds the first free one.
constexpr int kSlots = 64;

std::string SlotDirectory(const std::string& i_sTraceDirectory, int i_iSlot) {
    return i_sTraceDirectory + (i_iSlot == 1 ? "/.logs" : "/.logs-" + std::to_string(i_iSlot));
}

/// The slot's lock, taken without waiting; -1 when another process holds it or on error.
int LockSlot(const std::string& i_sDirectory, std::string& o_sError) {
    const std::string sLockFile = i_sDirectory + ".lock";
    const int iLock = ::open(sLockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (iLock < 0) {
        o_sError = "cannot open " + sLockFile + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(iLock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            o_sError = "cannot lock " + sLockFile + ": " + std::strerror(errno);
        }
        ::close(iLock);
        return -1;
    }
    return iLock;
}

} // namespace

C_LogSlot::~C_LogSlot() {
    if (m_iLock >= 0) {
        ::close(m_iLock);
    }
}

bool C_LogSlot::Take(const std::string& i_sTraceDirectory, std::string& o_sError) {
    // The first free slot is held while the later ones are looked at for records a killed run
    // left, so that it is still free when none holds any. Slots never used (no lock file yet)
    // end the search.
    int iCandidate = -1;
    std::string sCandidate;
    for (int iSlot = 1; iSlot <= kSlots; ++iSlot) {
        const std::string sDirectory = SlotDirectory(i_sTraceDirectory, iSlot);
        struct stat oStat {};
        if (iCandidate >= 0 && ::lstat((sDirectory + ".lock").c_str(), &oStat) != 0) {
            break;
        }
        const int iLock = LockSlot(sDirectory, o_sError);
        if (iLock < 0) {
            if (!o_sError.empty()) {
                break;
            }
            continue;
        }
        if (HoldsRecords(sDirectory)) {
            if (iCandidate >= 0) {
                ::close(iCandidate);
            }
            iCandidate = iLock;
            sCandidate = sDirectory;
            break;
        }
        if (iCandidate < 0) {
            iCandidate = iLock;
            sCandidate = sDirectory;
        } else {
            ::close(iLock);
        }
    }
    if (iCandidate < 0) {
        if (o_sError.empty()) {
            o_sError = "every log directory beside the traces in " + i_sTraceDirectory +
                       " is in use by another run";
        }
        return false;
    }
    m_iLock = iCandidate;
    m_sDirectory = sCandidate;
    o_sError.clear();
    return true;
}

} // namespace tracectl
