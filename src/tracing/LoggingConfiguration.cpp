// Configuring log4cxx from the host's file.
#include "tracing/LoggingConfiguration.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "core/TextConversion.h"

#include <log4cxx/xml/domconfigurator.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tracemanager {

namespace {

const char kUtf8Locale[] = "C.UTF-8";
const char kLog4cxxPrefix[] = "log4cxx: ";
// Enough for every reason log4cxx gives; the line carries no more than this.
constexpr std::size_t kLongestReport = 4096;

/// The calling thread's locale, its own or the global one.
bool IsUtf8() {
    const char* sCodeset = ::nl_langinfo(CODESET);
    return sCodeset != nullptr &&
           (std::strcmp(sCodeset, "UTF-8") == 0 || std::strcmp(sCodeset, "utf8") == 0);
}

/// log4cxx tells what it thinks of a configuration file only on standard error (LogLog). For the
/// time of the configuration standard error goes into an anonymous file; then the text is
/// written on to standard error as before and kept for the diagnostic line. With no standard
/// error open, nothing is captured.
class C_Log4cxxReport {
public:
    C_Log4cxxReport() {
        std::fflush(stderr);
        m_iSaved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (m_iSaved < 0) {
            return;
        }
        m_iCapture = ::memfd_create("log4cxx-report", MFD_CLOEXEC);
        if (m_iCapture < 0 || ::dup2(m_iCapture, STDERR_FILENO) < 0) {
            Restore();
        }
    }
    ~C_Log4cxxReport() {
        if (m_iSaved >= 0) {
            static_cast<void>(Finish());
        }
    }
    C_Log4cxxReport(const C_Log4cxxReport&) = delete;
    C_Log4cxxReport& operator=(const C_Log4cxxReport&) = delete;

    /// Standard error back as it was, with what was written meanwhile; answers that text.
    std::string Finish() {
        std::fflush(stderr);
        std::string sText;
        if (m_iCapture >= 0 && ::lseek(m_iCapture, 0, SEEK_SET) == 0) {
            char aBuffer[4096];
            ssize_t iRead = 0;
            while ((iRead = ::read(m_iCapture, aBuffer, sizeof(aBuffer))) != 0) {
                if (iRead < 0 && errno == EINTR) {
                    continue;
                }
                if (iRead < 0) {
                    break;
                }
                sText.append(aBuffer, static_cast<std::size_t>(iRead));
            }
        }
        Restore();
        if (!sText.empty()) {
            static_cast<void>(fs::WriteAll(STDERR_FILENO, sText.data(), sText.size()));
        }
        return sText;
    }

private:
    void Restore() {
        if (m_iSaved >= 0) {
            ::dup2(m_iSaved, STDERR_FILENO);
            ::close(m_iSaved);
            m_iSaved = -1;
        }
        if (m_iCapture >= 0) {
            ::close(m_iCapture);
            m_iCapture = -1;
        }
    }

    int m_iSaved = -1;
    int m_iCapture = -1;
};

/// log4cxx's lines as one text: its prefix dropped, lines joined by "; ", control characters
/// blanked, at most kLongestReport bytes.
std::string OneLine(const std::string& i_sReport) {
    std::string sLine;
    std::string::size_type uiStart = 0;
    while (uiStart < i_sReport.size()) {
        std::string::size_type uiEnd = i_sReport.find('\n', uiStart);
        if (uiEnd == std::string::npos) {
            uiEnd = i_sReport.size();
        }
        std::string sPart = i_sReport.substr(uiStart, uiEnd - uiStart);
        uiStart = uiEnd + 1;
        if (sPart.compare(0, sizeof(kLog4cxxPrefix) - 1, kLog4cxxPrefix) == 0) {
            sPart.erase(0, sizeof(kLog4cxxPrefix) - 1);
        }
        for (char& cChar : sPart) {
            if (static_cast<unsigned char>(cChar) < 0x20 || cChar == 0x7f) {
                cChar = ' ';
            }
        }
        if (sPart.find_first_not_of(' ') == std::string::npos) {
            continue;
        }
        sLine += (sLine.empty() ? "" : "; ") + sPart;
    }
    if (sLine.size() > kLongestReport) {
        sLine.resize(kLongestReport);
    }
    return sLine;
}

} // namespace

C_FileNameCharset::C_FileNameCharset() {
    const locale_t pCurrent = ::uselocale(static_cast<locale_t>(nullptr));
    if (IsUtf8()) {
        return;
    }
    // Only the character type changes: the thread keeps the rest of its locale.
    const locale_t pBase = ::duplocale(pCurrent);
    if (pBase == nullptr) {
        return;
    }
    m_pUtf8 = ::newlocale(LC_CTYPE_MASK, kUtf8Locale, pBase);
    if (m_pUtf8 == nullptr) {
        ::freelocale(pBase);
        return;
    }
    m_pPrevious = ::uselocale(m_pUtf8);
}

C_FileNameCharset::~C_FileNameCharset() {
    if (m_pUtf8 != nullptr) {
        ::uselocale(m_pPrevious);
        ::freelocale(m_pUtf8);
    }
}

void ConfigureLogging(const std::string& i_sFile, const char* i_sOperation) {
    log4cxx::spi::ConfigurationStatus eStatus = log4cxx::spi::ConfigurationStatus::NotConfigured;
    std::string sReport;
    {
        const C_FileNameCharset oCharset;
        C_Log4cxxReport oReport;
        // log4cxx's exceptions pass, as they did: standard error is put back on the way.
        eStatus = log4cxx::xml::DOMConfigurator::configure(ToLogString(i_sFile));
        sReport = OneLine(oReport.Finish());
    }
    const bool bApplied = eStatus == log4cxx::spi::ConfigurationStatus::Configured;
    if (bApplied && sReport.empty()) {
        return;
    }
    ManagerLine(i_sOperation) << (bApplied ? diagnostics::kConfigurationWarned
                                           : diagnostics::kConfigurationNotApplied)
                              << (sReport.empty() ? std::string("log4cxx gave no reason") : sReport)
                              << "[" << i_sFile << "]" << endl;
}

} // namespace tracemanager
