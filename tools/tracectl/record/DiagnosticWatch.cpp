// The diagnostic stream's sink during a trace: the echo, and the reasons it gives.
#include "DiagnosticWatch.h"

#include "DebugStream.h"
#include "TraceManagerDiagnostics.h"
#include "common/Commands.h"

#include <iostream>

namespace tracectl {

namespace {

namespace diagnostics = tracemanager::diagnostics;

// An activation that is refused says why, then kTracingNotStarted and the path: "[...] log
// directory in use by another trace, tracing not started[dir]".
const std::string kActivation = diagnostics::LinePrefix(diagnostics::kActivateTrace);
const std::string kNotStarted = diagnostics::kTracingNotStarted;

bool MentionsError(const std::string& i_sLine) {
    std::string sLower = i_sLine;
    for (char& c : sLower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return sLower.find("error") != std::string::npos;
}

std::string Trimmed(const std::string& i_sText) {
    const std::size_t uiStart = i_sText.find_first_not_of(" \t");
    if (uiStart == std::string::npos) {
        return std::string();
    }
    return i_sText.substr(uiStart, i_sText.find_last_not_of(" \t") - uiStart + 1);
}

} // namespace

DiagnosticWatch::DiagnosticWatch(bool i_bVerbose) : m_bVerbose(i_bVerbose) {
    DebugStream::SetSink([this](const std::string& i_sSource, const std::string& i_sLine) {
        OnLine(i_sSource, i_sLine);
    });
}

DiagnosticWatch::~DiagnosticWatch() {
    Flush();
    DebugStream::SetSink(DebugStream::LineSink());
}

void DiagnosticWatch::Flush() {
    DebugStream::Flush();
}

void DiagnosticWatch::OnLine(const std::string& i_sSource, const std::string& i_sLine) {
    if (m_bVerbose) {
        std::cerr << i_sSource << ": " << i_sLine << '\n';
    }
    if (i_sLine.empty()) {
        return;
    }
    if (i_sSource == diagnostics::kManagerSource) {
        if (i_sLine.compare(0, kActivation.size(), kActivation) == 0) {
            // The trace goes on without what log4cxx did not apply: the user is told why now,
            // in the library's words, since nothing may be finished.
            const std::string sText = i_sLine.substr(kActivation.size());
            if (sText.rfind(diagnostics::kConfigurationNotApplied, 0) == 0 ||
                sText.rfind(diagnostics::kConfigurationWarned, 0) == 0) {
                PrintWarning(sText);
            }
            const std::size_t uiEnd = i_sLine.find(kNotStarted);
            if (uiEnd != std::string::npos) {
                m_oReasons.m_sStartRefusal =
                    i_sLine.substr(kActivation.size(), uiEnd - kActivation.size()) + " " +
                    i_sLine.substr(uiEnd + kNotStarted.size() - 1);
            }
        }
        return;
    }
    if (m_oReasons.m_sFirstError.empty() && MentionsError(i_sLine)) {
        std::string sLine = i_sLine;
        const std::string sHandler = "errorSAXHandler:";
        if (sLine.compare(0, sHandler.size(), sHandler) == 0) {
            sLine.erase(0, sHandler.size());
        }
        m_oReasons.m_sFirstError = Trimmed(sLine);
    }
}

} // namespace tracectl
