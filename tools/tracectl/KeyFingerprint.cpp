// The key fingerprint line of `tracectl --version`: none yet.
#include "Version.h"

namespace tracectl {

std::string KeyFingerprintLine() {
    return std::string();
}

} // namespace tracectl
