// What `tracectl --version` prints.
#pragma once

#include <string>

namespace tracectl {

/// "tracectl VERSION", then the key fingerprint line when there is one.
std::string VersionText();

/// A line naming the cipher key block this build was made with, or empty. Defined in
/// KeyFingerprint.cpp.
std::string KeyFingerprintLine();

} // namespace tracectl
