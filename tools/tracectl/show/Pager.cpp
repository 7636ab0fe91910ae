// Starting the user's pager and waiting for it.
#include "Pager.h"

#include <sys/wait.h>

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
    if (m_pInput != nullptr) {
        // Only once the pager was started: an ignored signal stays ignored across exec.
        struct sigaction oIgnore = {};
        oIgnore.sa_handler = SIG_IGN;
        ::sigemptyset(&oIgnore.sa_mask);
        ::sigaction(SIGINT, &oIgnore, &m_oInterrupt);
        ::sigaction(SIGQUIT, &oIgnore, &m_oQuit);
    }
}

C_Pager::~C_Pager() {
    Close();
}

bool C_Pager::Close() {
    if (m_pInput == nullptr) {
        return true;
    }
    const int iStatus = ::pclose(m_pInput);
    m_pInput = nullptr;
    ::sigaction(SIGINT, &m_oInterrupt, nullptr);
    ::sigaction(SIGQUIT, &m_oQuit, nullptr);
    // The shell's codes for a command it could not find or run.
    return !(iStatus != -1 && WIFEXITED(iStatus) &&
             (WEXITSTATUS(iStatus) == 126 || WEXITSTATUS(iStatus) == 127));
}

} // namespace tracectl
