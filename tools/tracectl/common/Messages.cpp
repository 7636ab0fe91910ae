// The one-line messages of tracectl on standard error, and the exit code of a reading.
#include "Commands.h"
#include "TraceFiles.h"

#include <iostream>

namespace tracectl {

// Writes one-line messages to standard error behind a shared prefix and turns the outcome of a
// reading into an exit code. ReportInputProblems passes its two lists through PrintWarning and
// PrintError, while ExitCode maps a status and prints nothing.
void PrintError(const std::string& i_sText) {
    std::cerr << "tracectl: " << i_sText << std::endl;
}

void PrintWarning(const std::string& i_sText) {
    std::cerr << "tracectl: warning: " << i_sText << std::endl;
}

void PrintNote(const std::string& i_sText) {
    std::cerr << "tracectl: note: " << i_sText << std::endl;
}

int ReportInputProblems(const InputProblems& i_oProblems) {
    for (const std::string& sWarning : i_oProblems.m_vecWarnings) {
        PrintWarning(sWarning);
    }
    for (const std::string& sUnreadable : i_oProblems.m_vecUnreadable) {
        PrintError(sUnreadable);
    }
    // Skipped inputs alone still give kExitOk; one unreadable input is enough for 66.
    return i_oProblems.m_vecUnreadable.empty() ? kExitOk : kExitNoInput;
}

int ExitCode(ReadStatus i_eStatus) {
    switch (i_eStatus) {
    case ReadStatus::kOk:
        return kExitOk;
    case ReadStatus::kNoInput:
        return kExitNoInput;
    case ReadStatus::kForeignKey:
        return kExitForeignKey;
    case ReadStatus::kDamaged:
        return kExitDamaged;
    case ReadStatus::kSealBroken:
        return kExitSealBroken;
    // These two share the general failure code 1, as does a value outside the enumeration.
    case ReadStatus::kFailed:
    case ReadStatus::kMalformed:
        break;
    }
    return kExitFailed;
}

} // namespace tracectl
