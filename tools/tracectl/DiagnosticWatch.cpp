// The diagnostic stream's sink during a trace.
#include "DiagnosticWatch.h"

#include "DebugStream.h"
#include "TraceManagerDiagnostics.h"

#include <iostream>

namespace tracectl {

namespace {

namespace diagnostics = tracemanager::diagnostics;

// The manager's lines that tell a run's outcome, as the library writes them.
const std::string kKept =
    diagnostics::LinePrefix(diagnostics::kPostProcessTraceFiles) + diagnostics::kRecordsKeptIn;
const std::string kNotSaved =
    diagnostics::LinePrefix(diagnostics::kSaveRegistry) + diagnostics::kRegistryNotSaved;
const std::string kLeft =
    diagnostics::LinePrefix(diagnostics::kPostProcessTraceFiles) + diagnostics::kRecordsLeftInPlace;
const std::string kRecovered =
    diagnostics::LinePrefix(diagnostics::kActivateTrace) + diagnostics::kEarlierRunFinished;
// Also the start of kRecovered, so a line has to be tried against that longer prefix first.
const std::string kActivation = diagnostics::LinePrefix(diagnostics::kActivateTrace);
const std::string kNotStarted = diagnostics::kTracingNotStarted;
const std::string kCarried =
    diagnostics::LinePrefix(diagnostics::kPostProcessTraceFiles) + diagnostics::kRecordsCarried;

// The bracketed value after i_sPrefix, up to the line's last ']'.
bool ValueAfter(const std::string& i_sLine, const std::string& i_sPrefix, std::string& o_sValue) {
    // back() needs a non-empty line, which OnLine ensures by returning early on empty ones. With
    // prefix "kept [" (6 characters), the line "kept [/tmp/a]" (13) gives 13 - 6 - 1 = 6
    // characters, "/tmp/a". On false o_sValue is left alone, so a value found earlier survives.
    if (i_sLine.compare(0, i_sPrefix.size(), i_sPrefix) != 0 || i_sLine.back() != ']') {
        return false;
    }
    o_sValue = i_sLine.substr(i_sPrefix.size(), i_sLine.size() - i_sPrefix.size() - 1);
    return true;
}

bool MentionsError(const std::string& i_sLine) {
    std::string sLower = i_sLine;
    for (char& c : sLower) {
        // Folds ASCII letters by hand, independent of the locale; other bytes stay as they are.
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
    // A non-blank exists here, so the second search cannot fail: "  a b " starts at 2, ends at 4
    // and gives 3 characters.
    return i_sText.substr(uiStart, i_sText.find_last_not_of(" \t") - uiStart + 1);
}

} // namespace

DiagnosticWatch::DiagnosticWatch(bool i_bVerbose) : m_bVerbose(i_bVerbose) {
    // The sink holds this object's address, so it must be taken away before the object goes.
    DebugStream::SetSink([this](const std::string& i_sSource, const std::string& i_sLine) {
        OnLine(i_sSource, i_sLine);
    });
}

DiagnosticWatch::~DiagnosticWatch() {
    // Flushed while the sink is still set, so that lines handed out by the flush reach OnLine; the
    // empty sink then ends calls into this object.
    Flush();
    DebugStream::SetSink(DebugStream::LineSink());
}

void DiagnosticWatch::Flush() {
    DebugStream::Flush();
}

void DiagnosticWatch::OnLine(const std::string& i_sSource, const std::string& i_sLine) {
    if (m_bVerbose) {
        // Echoed before the empty-line test, so blank lines show in verbose mode too.
        std::cerr << i_sSource << ": " << i_sLine << '\n';
    }
    if (i_sLine.empty()) {
        return;
    }
    if (i_sSource == diagnostics::kManagerSource) {
        if (i_sLine.compare(0, kNotSaved.size(), kNotSaved) == 0) {
            m_bRegistryNotSaved = true;
        }
        // The chain stops at the first prefix that fits, so a line fills at most one of these
        // members. The activation test comes last because it would also accept a recovery line.
        if (!ValueAfter(i_sLine, kKept, m_sKeptFolder) &&
            !ValueAfter(i_sLine, kLeft, m_sLeftInPlace) &&
            !ValueAfter(i_sLine, kRecovered, m_sRecovered) &&
            !ValueAfter(i_sLine, kCarried, m_sCarried) &&
            i_sLine.compare(0, kActivation.size(), kActivation) == 0) {
            const std::size_t uiEnd = i_sLine.find(kNotStarted);
            if (uiEnd != std::string::npos) {
                // "the log directory in use by another trace [dir]" and the like.
                m_sNotStarted = i_sLine.substr(kActivation.size(), uiEnd - kActivation.size()) +
                                " " + i_sLine.substr(uiEnd + kNotStarted.size() - 1);
            }
        }
        // Manager lines end here, so one that mentions an error is not taken for the first error.
        return;
    }
    // The first error is kept and later ones are ignored. The test sees the whole line, so the
    // handler's own name counts as a mention: "errorSAXHandler: bad tag" is stored as "bad tag".
    // If nothing is left after trimming, the member stays empty and a later line can fill it.
    if (m_sFirstError.empty() && MentionsError(i_sLine)) {
        std::string sLine = i_sLine;
        const std::string sHandler = "errorSAXHandler:";
        if (sLine.compare(0, sHandler.size(), sHandler) == 0) {
            sLine.erase(0, sHandler.size());
        }
        m_sFirstError = Trimmed(sLine);
    }
}

} // namespace tracectl
