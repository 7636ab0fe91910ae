// The registry file's text encoding and its crash-safe replacement on disk.
#include "registry/RegistryFile.h"

#include <Poco/File.h>

#include <cstdio>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tracemanager {
namespace registry {

namespace {

// The temporary file has a fixed name, so that one left behind by a crash is simply
// overwritten by the next save instead of piling up beside the registry.
std::string TemporaryName(const std::string& i_sFileName) {
    return i_sFileName + ".tmp";
}

// Puts the written bytes on the disk before the rename makes them the registry: otherwise a
// system crash could keep the rename and lose the data, leaving an empty registry file.
bool SyncToDisk(const std::string& i_sFileName) {
#ifndef _WIN32
    const int iFd = ::open(i_sFileName.c_str(), O_RDONLY);
    if (iFd < 0) {
        return false;
    }
    const bool bSynced = ::fsync(iFd) == 0;
    return ::close(iFd) == 0 && bSynced;
#else
    (void)i_sFileName;
    return true;
#endif
}

} // namespace

std::string EscapeText(const std::string& i_sText) {
    std::string sEscaped;
    sEscaped.reserve(i_sText.size());
    for (const char cChar : i_sText) {
        switch (cChar) {
        case '&':
            sEscaped += "&amp;";
            break;
        case '<':
            sEscaped += "&lt;";
            break;
        case '>':
            sEscaped += "&gt;";
            break;
        case '"':
            sEscaped += "&quot;";
            break;
        case '\r':
            // A literal carriage return would come back as a line feed: XML parsers
            // normalise line ends, but not character references.
            sEscaped += "&#13;";
            break;
        default:
            sEscaped += cChar;
            break;
        }
    }
    return sEscaped;
}

bool ReplaceFile(const std::string& i_sFileName, const std::string& i_sContent) {
    const std::string sTemporary = TemporaryName(i_sFileName);
    bool bCreated = false;
    bool bWritten = false;
    {
        std::ofstream oOut(sTemporary, std::ios::out | std::ios::trunc);
        bCreated = oOut.is_open();
        if (bCreated) {
            oOut << i_sContent;
            oOut.close();
            bWritten = !oOut.fail();
        }
    }
    if (bWritten && SyncToDisk(sTemporary)) {
        try {
            // POCO's rename replaces an existing file on every platform (std::rename does
            // not on Windows).
            Poco::File(sTemporary).renameTo(i_sFileName);
            return true;
        } catch (...) {
            // The registry file is left as it was; the temporary goes below.
        }
    }
    // Only what this save created is removed: a directory of that name, for instance, stays.
    if (bCreated) {
        std::remove(sTemporary.c_str());
    }
    return false;
}

} // namespace registry
} // namespace tracemanager
