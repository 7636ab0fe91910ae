// Starting the user's pager and waiting for it.
#include "Pager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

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

    // Ignored before the pager exists: a Ctrl-C typed (or a signal sent to the process group)
    // while it starts must not end tracectl under it. The pager itself gets the dispositions
    // tracectl had, so that less answers Ctrl-C and a pager started under nohup stays immune.
    struct sigaction oIgnore = {};
    oIgnore.sa_handler = SIG_IGN;
    ::sigemptyset(&oIgnore.sa_mask);
    ::sigaction(SIGINT, &oIgnore, &m_oInterrupt);
    ::sigaction(SIGQUIT, &oIgnore, &m_oQuit);

    int aiPipe[2];
    if (::pipe2(aiPipe, O_CLOEXEC) != 0) {
        RestoreSignals();
        return;
    }
    sigset_t oDefault;
    ::sigemptyset(&oDefault);
    if (m_oInterrupt.sa_handler != SIG_IGN) {
        ::sigaddset(&oDefault, SIGINT);
    }
    if (m_oQuit.sa_handler != SIG_IGN) {
        ::sigaddset(&oDefault, SIGQUIT);
    }
    posix_spawnattr_t oAttributes;
    ::posix_spawnattr_init(&oAttributes);
    ::posix_spawnattr_setsigdefault(&oAttributes, &oDefault);
    ::posix_spawnattr_setflags(&oAttributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t oActions;
    ::posix_spawn_file_actions_init(&oActions);
    // The pipe's ends are close-on-exec; dup2 gives the pager a standard input without it.
    ::posix_spawn_file_actions_adddup2(&oActions, aiPipe[0], STDIN_FILENO);

    char sShell[] = "sh";
    char sOption[] = "-c";
    std::string sCommand = i_sCommand;
    char* apArguments[] = {sShell, sOption, sCommand.data(), nullptr};
    const int iError =
        ::posix_spawn(&m_iPid, "/bin/sh", &oActions, &oAttributes, apArguments, environ);
    ::posix_spawn_file_actions_destroy(&oActions);
    ::posix_spawnattr_destroy(&oAttributes);
    ::close(aiPipe[0]);
    if (iError != 0) {
        ::close(aiPipe[1]);
        m_iPid = -1;
        RestoreSignals();
        return;
    }
    m_pInput = ::fdopen(aiPipe[1], "w");
    if (m_pInput == nullptr) {
        ::close(aiPipe[1]);
        Wait();
        RestoreSignals();
    }
}

C_Pager::~C_Pager() {
    Close();
}

void C_Pager::RestoreSignals() {
    ::sigaction(SIGINT, &m_oInterrupt, nullptr);
    ::sigaction(SIGQUIT, &m_oQuit, nullptr);
}

int C_Pager::Wait() {
    int iStatus = -1;
    while (m_iPid > 0 && ::waitpid(m_iPid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    m_iPid = -1;
    return iStatus;
}

bool C_Pager::Close() {
    if (m_pInput == nullptr) {
        return true;
    }
    std::fclose(m_pInput);
    m_pInput = nullptr;
    const int iStatus = Wait();
    RestoreSignals();
    // The shell's codes for a command it could not find or run.
    return !(iStatus != -1 && WIFEXITED(iStatus) &&
             (WEXITSTATUS(iStatus) == 126 || WEXITSTATUS(iStatus) == 127));
}

} // namespace tracectl
