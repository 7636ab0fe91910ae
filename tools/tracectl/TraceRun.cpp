// Drives the trace manager through one trace, as the example host of the library.
#include "TraceRun.h"

#include "HostCallbacks.h"
#include "Records.h"
#include "StopSignals.h"

#include "C_SessionManagerMediator.h"
#include "C_TraceManager.h"
#include "C_Trace_Alert.h"

#include <algorithm>
#include <list>

namespace tracectl {

namespace {

// Plays the lines of a script through the process-wide C_TraceManager and gathers in a TraceResult
// what came of it. RunTrace applies the options, initialises the manager, activates a trace with
// its start header, plays the lines until they end or a stop signal arrives, then deactivates with
// the end header and uninitialises. CurrentHandOver() is state shared with the host callbacks:
// RunTrace reads and clears it right after activation. The registry is listed once before the
// lines are played and once at the end, so that this trace's entry can be told from older ones.
const char kAlertLogger[] = "Content.Alert";

// Runs before the registry name is set and before Initialise, so that the manager starts with
// these settings already in place.
void ApplySettings(C_TraceManager& io_oManager, const RecordOptions& i_oOptions,
                   const std::string& i_sConfigFile) {
    io_oManager.SetTraceMode(TRACE_STATUS_ON);
    io_oManager.SetTraceConfigFile(i_sConfigFile);
    io_oManager.SetTraceFilePath(i_oOptions.m_sTraceDir);
    io_oManager.SetTraceFilenameFormat(i_oOptions.m_sPattern);
    // Without a format the setter is not called, and the manager keeps the one it has.
    if (i_oOptions.m_bDateFormat) {
        io_oManager.SetTraceDateFormat(i_oOptions.m_sDateFormat);
    }
    // The cast checks nothing: m_iHandling must already hold a value of the enumeration.
    io_oManager.SetTraceFileHandling(static_cast<E_TRACE_FILE_HANDLING>(i_oOptions.m_iHandling));
    // Before the registry file is loaded: its capacity decides what the load keeps.
    if (!i_oOptions.m_sKeep.empty()) {
        // m_sKeep only tells whether a count was given; m_uiKeep is its value.
        io_oManager.SetNbTraceFiles(i_oOptions.m_uiKeep);
    }
    io_oManager.SetStyleSheet(i_oOptions.m_sStyleSheet);
    io_oManager.SetCryptTrace(i_oOptions.m_bEncipher);
    io_oManager.SetPublishLastTraceFileCallback(&PublishLastTraceFile);
    if (!i_oOptions.m_sUploadDir.empty()) {
        // The callback is registered as a bare function without any options, so the directory is
        // left for it in the shared hand-over. With no upload directory, no upload callback is set
        // at all.
        CurrentHandOver().m_sUploadDir = i_oOptions.m_sUploadDir;
        io_oManager.SetFTPAddFileCallback(&UploadTraceFile);
    }
}

// A header given in the options is used as it stands, even an empty one, because the flag decides
// and not the text. The default header reads the manager's start dates, so UpdateStartDate must
// have run before.
std::string StartHeader(C_TraceManager& io_oManager, const RecordOptions& i_oOptions) {
    if (i_oOptions.m_bHeaderStart) {
        return i_oOptions.m_sHeaderStart;
    }
    std::string sLocal;
    std::string sUtc;
    std::string sZone;
    io_oManager.GetTraceStartDate(sLocal);
    io_oManager.GetTraceFixedStartDate(sUtc);
    io_oManager.GetTimeZone(sZone);
    return DefaultStartHeader(sLocal, sUtc, sZone);
}

// Called as an argument of DeactivateTrace, so the end date is asked for while the trace has not
// yet been deactivated.
std::string EndHeader(C_TraceManager& io_oManager, const RecordOptions& i_oOptions) {
    if (i_oOptions.m_bHeaderEnd) {
        return i_oOptions.m_sHeaderEnd;
    }
    std::string sUtc;
    io_oManager.GetTraceFixedEndDate(sUtc);
    return DefaultEndHeader(sUtc, i_oOptions.m_sBrand, i_oOptions.m_sInternalName,
                            i_oOptions.m_sVIN);
}

// Trace drops the messages of a logger that the configuration lacks without a word; right
// after activation nothing is paused, so a logger that takes no warning now takes nothing.
std::vector<std::string> SilentLoggers(C_TraceManager& io_oManager,
                                       const std::vector<ScriptLine>& i_vecLines) {
    // Each logger is kept once, in the order of its first use, so a script that names one logger a
    // hundred times yields at most one entry in the answer.
    std::vector<std::string> vecLoggers;
    for (const ScriptLine& oLine : i_vecLines) {
        std::string sLogger;
        if (oLine.m_eCommand == E_ScriptCommand::Message ||
            oLine.m_eCommand == E_ScriptCommand::Xml) {
            sLogger = oLine.m_sLogger;
        } else if (oLine.m_eCommand == E_ScriptCommand::Alert) {
            sLogger = kAlertLogger;
        } else {
            continue;
        }
        if (std::find(vecLoggers.begin(), vecLoggers.end(), sLogger) == vecLoggers.end()) {
            vecLoggers.push_back(sLogger);
        }
    }
    std::vector<std::string> vecSilent;
    for (const std::string& sLogger : vecLoggers) {
        if (!io_oManager.IsEnabled(sLogger, TRACE_LEVEL_WARNING, "")) {
            vecSilent.push_back(sLogger);
        }
    }
    return vecSilent;
}

// The level is cast for every line but used only by Message, Xml and Level.
void Play(C_TraceManager& io_oManager, const ScriptLine& i_oLine) {
    const E_TRACE_LEVEL eLevel = static_cast<E_TRACE_LEVEL>(i_oLine.m_iLevel);
    switch (i_oLine.m_eCommand) {
    case E_ScriptCommand::Session:
        C_SessionManagerMediator::GetInstance().SetCurrentSessionId(i_oLine.m_sSession);
        break;
    case E_ScriptCommand::Message:
        // The text of a Message goes through MessageRecord with its session, whereas Xml below
        // hands its text over as written.
        io_oManager.Trace(i_oLine.m_sLogger, eLevel,
                          MessageRecord(i_oLine.m_sSession, i_oLine.m_sText), i_oLine.m_sSession,
                          true);
        break;
    case E_ScriptCommand::Xml:
        io_oManager.Trace(i_oLine.m_sLogger, eLevel, i_oLine.m_sText, i_oLine.m_sSession, true);
        break;
    case E_ScriptCommand::Pause:
        io_oManager.PauseTrace(i_oLine.m_sSession);
        break;
    case E_ScriptCommand::Resume:
        io_oManager.ResumeTrace(i_oLine.m_sSession);
        break;
    case E_ScriptCommand::Level:
        io_oManager.SetLevel(eLevel, i_oLine.m_sSession);
        break;
    case E_ScriptCommand::Restore:
        io_oManager.RestoreLevel(i_oLine.m_sSession);
        break;
    case E_ScriptCommand::Alert:
        C_Trace_Alert::log(i_oLine.m_sText);
        break;
    }
}

// With both ends given, std::equal also answers false when the lengths differ. Entries are
// compared in order: a full registry going from a, b, c to b, c, d keeps its length but differs at
// the first entry.
bool SameEntries(const std::list<C_TraceFile>& i_lstFirst,
                 const std::list<C_TraceFile>& i_lstSecond) {
    return std::equal(i_lstFirst.begin(), i_lstFirst.end(), i_lstSecond.begin(), i_lstSecond.end(),
                      [](const C_TraceFile& i_oFirst, const C_TraceFile& i_oSecond) {
                          return i_oFirst.m_sName == i_oSecond.m_sName &&
                                 i_oFirst.m_sStatus == i_oSecond.m_sStatus;
                      });
}

} // namespace

TraceResult RunTrace(const RecordOptions& i_oOptions, const std::string& i_sConfigFile,
                     const std::vector<ScriptLine>& i_vecLines) {
    TraceResult oResult;
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    ApplySettings(oManager, i_oOptions, i_sConfigFile);
    oManager.SetFIFOFileName(i_oOptions.m_sRegistry);
    if (!oManager.Initialise()) {
        // m_bCipherOpened keeps its default, which tells this failure from an activation that did
        // not take.
        return oResult;
    }
    oResult.m_bCipherOpened = true;

    oManager.UpdateStartDate();
    // StartHeader is evaluated before ActivateTrace runs, hence UpdateStartDate on the line
    // before.
    oManager.ActivateTrace(StartHeader(oManager, i_oOptions));
    oResult.m_bActivated = oManager.IsTraceActivated();
    // Activation may first have finished, published and registered what an earlier run left
    // in the log directory: that is not this trace's file.
    HandOver& oHandOver = CurrentHandOver();
    oResult.m_sRecovered = oHandOver.m_sPublished;
    oHandOver.m_sPublished.clear();
    oHandOver.m_sUploaded.clear();
    oHandOver.m_sUploadError.clear();
    std::list<C_TraceFile> lstBefore;
    // Listed after activation, so a file recovered from an earlier run is in both lists and does
    // not pass for this trace's.
    oManager.ListTraceFile(lstBefore);
    if (oResult.m_bActivated) {
        oResult.m_vecSilentLoggers = SilentLoggers(oManager, i_vecLines);
        for (const ScriptLine& oLine : i_vecLines) {
            // A stop signal takes effect between lines, and the trace is still closed with its end
            // header below. Stopped after three of five lines, m_uiLinesPlayed is 3.
            if (StopSignal() != 0) {
                break;
            }
            Play(oManager, oLine);
            ++oResult.m_uiLinesPlayed;
        }
        oManager.DeactivateTrace(EndHeader(oManager, i_oOptions), i_oOptions.m_sBrand,
                                 i_oOptions.m_sInternalName, i_oOptions.m_sVIN);
    }
    // Also reached when activation failed, since Initialise has succeeded by then.
    oManager.Uninitialise();

    // The registry's newest entry is this trace's file when the list changed: a full registry
    // keeps its length, but then its oldest entry has gone.
    std::list<C_TraceFile> lstAfter;
    oManager.ListTraceFile(lstAfter);
    if (!lstAfter.empty() && !SameEntries(lstBefore, lstAfter)) {
        oResult.m_sRegistered = lstAfter.back().m_sName;
    }
    return oResult;
}

} // namespace tracectl
