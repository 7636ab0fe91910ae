// A preloaded stand-in for read(2) that brings a fault on the files of one name, after a number
// of successful calls: TM_FAIL_READ_NAME names the file (its last path component),
// TM_FAIL_READ_AFTER the number of reads of such files that still succeed (0 when unset), and
// TM_FAIL_READ_MODE the fault: "eio" (the default) fails every later read with EIO, "truncate"
// empties the file and "unlink" removes its name, once, as another process would.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

long s_lMatchingReads = 0;

/// True when the read is to fail; a fault that changes the file is made here.
bool ShouldFail(int i_iFd) {
    const char* sName = std::getenv("TM_FAIL_READ_NAME");
    if (sName == nullptr || *sName == '\0') {
        return false;
    }
    char aLink[64];
    char aPath[4096];
    std::snprintf(aLink, sizeof(aLink), "/proc/self/fd/%d", i_iFd);
    const ssize_t iLength = readlink(aLink, aPath, sizeof(aPath) - 1);
    if (iLength <= 0) {
        return false;
    }
    aPath[iLength] = '\0';
    const char* sBase = std::strrchr(aPath, '/');
    sBase = sBase != nullptr ? sBase + 1 : aPath;
    if (std::strcmp(sBase, sName) != 0) {
        return false;
    }
    const char* sAfter = std::getenv("TM_FAIL_READ_AFTER");
    const long lAfter = sAfter != nullptr ? std::atol(sAfter) : 0;
    const long lRead = s_lMatchingReads++;
    const char* sMode = std::getenv("TM_FAIL_READ_MODE");
    if (sMode == nullptr || std::strcmp(sMode, "eio") == 0) {
        return lRead >= lAfter;
    }
    if (lRead == lAfter) {
        if (std::strcmp(sMode, "truncate") == 0) {
            return truncate(aPath, 0) != 0;
        }
        return unlink(aPath) != 0;
    }
    return false;
}

ssize_t RealRead(int i_iFd, void* o_pBuffer, size_t i_uiCount) {
    static const auto s_pfnRead = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    return s_pfnRead(i_iFd, o_pBuffer, i_uiCount);
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t read(int i_iFd, void* o_pBuffer,
                                                               size_t i_uiCount) {
    if (ShouldFail(i_iFd)) {
        errno = EIO;
        return -1;
    }
    return RealRead(i_iFd, o_pBuffer, i_uiCount);
}

extern "C" __attribute__((visibility("default"))) ssize_t __read_chk(int i_iFd, void* o_pBuffer,
                                                                     size_t i_uiCount, size_t) {
    return read(i_iFd, o_pBuffer, i_uiCount);
}
