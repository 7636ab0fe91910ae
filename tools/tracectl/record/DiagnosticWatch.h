// Watches the platform's diagnostic stream during a trace: echoes it to standard error when
// asked, and keeps the reasons it gives, which tracectl adds to what it tells. What happened to
// the trace is told by what the run leaves behind (RecordOutcome.h), never by these lines.
#pragma once

#include <string>

namespace tracectl {

/// The reasons the diagnostic lines gave; empty when they gave none.
struct DiagnosticReasons {
    /// Why activation did not start the trace, as the manager said it.
    std::string m_sStartRefusal;
    /// The first error line of another component than the manager (the XML translator).
    std::string m_sFirstError;
};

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

    const DiagnosticReasons& Reasons() const { return m_oReasons; }

private:
    void OnLine(const std::string& i_sSource, const std::string& i_sLine);

    bool m_bVerbose;
    DiagnosticReasons m_oReasons;
};

} // namespace tracectl
