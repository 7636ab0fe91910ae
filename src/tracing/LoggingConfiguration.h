// Configuring log4cxx from the host's file: file names as the configuration spells them, and
// log4cxx's own report on the file passed on to the diagnostic stream.
#pragma once

#include <locale.h>

#include <string>

namespace tracemanager {

/// While it lives, the calling thread's character type is UTF-8 (only when it is not already),
/// so that log4cxx, which encodes the names of the files it opens through that locale, opens the
/// UTF-8 names the configuration holds and the library reads: in the "C" locale it would turn
/// every other character into '?' and write elsewhere. Nothing of the process's locale changes,
/// nor any other thread's.
class C_FileNameCharset {
public:
    C_FileNameCharset();
    ~C_FileNameCharset();
    C_FileNameCharset(const C_FileNameCharset&) = delete;
    C_FileNameCharset& operator=(const C_FileNameCharset&) = delete;

private:
    locale_t m_pUtf8 = nullptr;
    locale_t m_pPrevious = nullptr;
};

/// DOMConfigurator::configure with i_sFile. The trace goes on whatever log4cxx makes of the file;
/// when it does not apply it, or reports on it, the manager's diagnostic line (operation
/// i_sOperation) names the file and what log4cxx said, which log4cxx also still writes on
/// standard error.
void ConfigureLogging(const std::string& i_sFile, const char* i_sOperation);

} // namespace tracemanager
