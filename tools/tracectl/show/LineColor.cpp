// The SGR sequences of the levels. The line itself went through the terminal escaper, so these
// are the only escape sequences in it.
#include "LineColor.h"

#include "common/RecordLine.h"

#include <cstdlib>

namespace tracectl {

bool UseColor(const std::string& i_sMode, bool i_bTerminal) {
    if (i_sMode == "always") {
        return true;
    }
    if (i_sMode == "never" || !i_bTerminal) {
        return false;
    }
    const char* pNoColor = std::getenv("NO_COLOR");
    return pNoColor == nullptr || pNoColor[0] == '\0';
}

std::string ColorLine(const std::string& i_sLine, const std::string& i_sLevel) {
    static const char* const aColors[] = {"\x1b[2m",  "\x1b[2m",  "",
                                          "\x1b[33m", "\x1b[31m", "\x1b[1;31m"};
    const int iRank = LevelRank(i_sLevel);
    if (iRank < 0 || aColors[iRank][0] == '\0') {
        return i_sLine;
    }
    return aColors[iRank] + i_sLine + "\x1b[0m";
}

} // namespace tracectl
