// What `tracectl --version` prints.
#pragma once

#include <string>

namespace tracectl {

/// "tracectl VERSION", then the key fingerprint line when there is one.
std::string VersionText();

/// The line naming the cipher key block this build was made with (CipherKey.cpp).
std::string KeyFingerprintLine();

} // namespace tracectl
