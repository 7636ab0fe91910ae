// The size a progress line counts towards.
#include "ByteProgress.h"

#include "StandardStreams.h"

#include <sys/stat.h>

namespace tracectl {

std::uint64_t C_ByteProgress::SizeOf(const std::string& i_sPath) {
    struct stat oStat {};
    if (IsStandardStream(i_sPath) || ::stat(i_sPath.c_str(), &oStat) != 0 ||
        !S_ISREG(oStat.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(oStat.st_size);
}

} // namespace tracectl
