// Starting the user's pager and waiting for it.
#include "Pager.h"

#include <cstdlib>

namespace tracectl {

std::string PagerCommand() {
    for (const char* pVariable : {"TRACECTL_PAGER", "PAGER"}) {
        const char* pValue = std::getenv(pVariable);
        if (pValue != nullptr && pValue[0] != '\0') {
            return pValue;
        }
    }
    return "less -R";
}

C_Pager::C_Pager(const std::string& i_sCommand) {
    // As git does: less quits by itself when everything fits on one screen, leaves the screen
    // as it was, and shows colours; a user's own LESS wins.
    ::setenv("LESS", "FRX", 0);
    std::fflush(stdout);
    m_pInput = ::popen(i_sCommand.c_str(), "w");
}

C_Pager::~C_Pager() {
    Close();
}

void C_Pager::Close() {
    if (m_pInput != nullptr) {
        ::pclose(m_pInput);
        m_pInput = nullptr;
    }
}

} // namespace tracectl
