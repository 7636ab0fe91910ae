// Watches the platform's diagnostic stream during a trace: echoes it to standard error when
// asked, and picks out what tells why no finished trace file was produced.
#pragma once

#include <string>

namespace tracectl {

class DiagnosticWatch {
public:
    /// Installs itself as the diagnostic stream's sink; with i_bVerbose every line also goes
    /// to standard error as "source: text".
    explicit DiagnosticWatch(bool i_bVerbose);
    /// Delivers pending lines and discards later ones.
    ~DiagnosticWatch();
    DiagnosticWatch(const DiagnosticWatch&) = delete;
    DiagnosticWatch& operator=(const DiagnosticWatch&) = delete;

    /// Delivers the lines still waiting for their line end.
    void Flush();

    /// The folder where the manager kept the records of a trace it could not assemble.
    const std::string& KeptFolder() const { return m_sKeptFolder; }
    /// The trace file that was not produced while the records stayed in the log directory.
    const std::string& LeftInPlace() const { return m_sLeftInPlace; }
    /// The recovered trace that activation made of the records an earlier run left.
    const std::string& Recovered() const { return m_sRecovered; }
    /// Why activation did not start the trace, as the manager said it; empty when it did.
    const std::string& NotStarted() const { return m_sNotStarted; }
    /// How many records the manager carried as text into the finished trace file; empty when
    /// it carried none.
    const std::string& CarriedRecords() const { return m_sCarried; }
    /// The first error line of another component than the manager (the XML translator).
    const std::string& FirstError() const { return m_sFirstError; }
    /// The manager said that a change of the registry could not be saved to its file.
    bool RegistryNotSaved() const { return m_bRegistryNotSaved; }

private:
    void OnLine(const std::string& i_sSource, const std::string& i_sLine);

    bool m_bVerbose;
    std::string m_sKeptFolder;
    std::string m_sLeftInPlace;
    std::string m_sRecovered;
    std::string m_sNotStarted;
    std::string m_sFirstError;
    std::string m_sCarried;
    bool m_bRegistryNotSaved = false;
};

} // namespace tracectl
