// The pager that show's lines go through when they are written to a terminal.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace tracectl {

/// The pager's command: $TRACECTL_PAGER, else $PAGER, else "less -R" (an empty variable counts
/// as unset).
std::string PagerCommand();

/// A pager run through the shell, reading what is written to Input(). Without one (it could
/// not be started), Input() is null. While it runs, SIGINT and SIGQUIT are ignored: the pager
/// has the terminal and answers Ctrl-C itself, and tracectl ending under it would leave the
/// shell and the pager fighting over the terminal. Leaving the pager ends the lines instead.
class C_Pager {
public:
    explicit C_Pager(const std::string& i_sCommand);
    ~C_Pager();
    C_Pager(const C_Pager&) = delete;
    C_Pager& operator=(const C_Pager&) = delete;

    std::FILE* Input() const { return m_pInput; }
    /// Ends the pager's input and waits until the user leaves it. False when the shell could
    /// not run the pager's command (not found, not executable).
    bool Close();

private:
    void RestoreSignals();
    /// Waits for the pager's shell; its status, -1 without one.
    int Wait();

    std::FILE* m_pInput = nullptr;
    pid_t m_iPid = -1;
    struct sigaction m_oInterrupt;
    struct sigaction m_oQuit;
};

} // namespace tracectl
