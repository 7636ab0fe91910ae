// The version text of tracectl: the project's version and the key fingerprint line.
#include "Version.h"

#ifndef TRACECTL_VERSION
#define TRACECTL_VERSION "unknown"
#endif

namespace tracectl {

std::string VersionText() {
    std::string sText = "tracectl " TRACECTL_VERSION;
    const std::string sFingerprint = KeyFingerprintLine();
    if (!sFingerprint.empty()) {
        sText += "\n" + sFingerprint;
    }
    return sText;
}

} // namespace tracectl
