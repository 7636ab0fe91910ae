// Drives the trace manager through one trace, as the example host of the library.
#include "TraceRun.h"

#include "BuiltInConfiguration.h"
#include "HostCallbacks.h"
#include "KeptFolders.h"
#include "Records.h"
#include "StopSignals.h"
#include "common/Commands.h"
#include "common/Progress.h"

#include "C_SessionManagerMediator.h"
#include "C_TraceManager.h"
#include "C_Trace_Alert.h"

#include <log4cxx/mdc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <list>
#include <thread>
#include <unordered_set>

namespace tracectl {

namespace {

const char kAlertLogger[] = "Content.Alert";

void ApplySettings(C_TraceManager& io_oManager, const RecordOptions& i_oOptions,
                   const std::string& i_sConfigFile) {
    io_oManager.SetTraceMode(TRACE_STATUS_ON);
    io_oManager.SetTraceConfigFile(i_sConfigFile);
    io_oManager.SetTraceFilePath(i_oOptions.m_sTraceDir);
    io_oManager.SetTraceFilenameFormat(i_oOptions.m_sPattern);
    if (i_oOptions.m_bDateFormat) {
        io_oManager.SetTraceDateFormat(i_oOptions.m_sDateFormat);
    }
    io_oManager.SetTraceFileHandling(static_cast<E_TRACE_FILE_HANDLING>(i_oOptions.m_iHandling));
    // Before the registry file is loaded: its capacity decides what the load keeps.
    if (!i_oOptions.m_sKeep.empty()) {
        io_oManager.SetNbTraceFiles(i_oOptions.m_uiKeep);
    }
    io_oManager.SetStyleSheet(i_oOptions.m_sStyleSheet);
    io_oManager.SetCryptTrace(i_oOptions.m_bEncipher);
    io_oManager.SetPublishLastTraceFileCallback(&PublishLastTraceFile);
    if (!i_oOptions.m_sUploadDir.empty()) {
        CurrentHandOver().m_sUploadDir = i_oOptions.m_sUploadDir;
        io_oManager.SetFTPAddFileCallback(&UploadTraceFile);
    }
}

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

std::string EndHeader(C_TraceManager& io_oManager, const RecordOptions& i_oOptions) {
    if (i_oOptions.m_bHeaderEnd) {
        return i_oOptions.m_sHeaderEnd;
    }
    std::string sUtc;
    io_oManager.GetTraceFixedEndDate(sUtc);
    return DefaultEndHeader(sUtc, i_oOptions.m_sBrand, i_oOptions.m_sInternalName,
                            i_oOptions.m_sVIN);
}

// Trace drops the messages of a logger that the configuration lacks without a word. Each
// logger is asked once, in the order the script first names it (a set keeps this linear in the
// number of lines); right after activation nothing is paused, so a logger that takes no
// warning then takes nothing.
class SilentLoggerCheck {
public:
    explicit SilentLoggerCheck(C_TraceManager& io_oManager) : m_oManager(io_oManager) {}

    void See(const ScriptLine& i_oLine) {
        const std::string* pLogger = LoggerOf(i_oLine);
        if (pLogger != nullptr) {
            See(*pLogger);
        }
    }

    void See(const std::string& i_sLogger) {
        if (m_setSeen.insert(i_sLogger).second &&
            !m_oManager.IsEnabled(i_sLogger, TRACE_LEVEL_WARNING, "")) {
            m_vecSilent.push_back(i_sLogger);
        }
    }

    std::vector<std::string> Silent() const { return m_vecSilent; }

private:
    C_TraceManager& m_oManager;
    std::unordered_set<std::string> m_setSeen;
    std::vector<std::string> m_vecSilent;
};

// Plays a timed line as long after the first timed line as the script says, divided by the
// speed; without waiting at all for --no-wait.
class ReplayClock {
public:
    explicit ReplayClock(const RecordOptions& i_oOptions)
        : m_dSpeed(i_oOptions.m_dSpeed), m_bNoWait(i_oOptions.m_bNoWait) {}

    void Wait(const ScriptLine& i_oLine) {
        if (!i_oLine.m_bTimed || m_bNoWait) {
            return;
        }
        if (!m_bStarted) {
            m_bStarted = true;
            m_iFirst = i_oLine.m_iTime;
            m_oStart = std::chrono::steady_clock::now();
            return;
        }
        const double dDelay = static_cast<double>(i_oLine.m_iTime - m_iFirst) / m_dSpeed;
        std::this_thread::sleep_until(m_oStart +
                                      std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::duration<double, std::micro>(dDelay)));
    }

private:
    double m_dSpeed;
    bool m_bNoWait;
    bool m_bStarted = false;
    std::int64_t m_iFirst = 0;
    std::chrono::steady_clock::time_point m_oStart;
};

// The time each content record carries when the built-in configuration takes it from
// tracectl (kRecordTimeKey): a timed line's own time, and for a line without one the time of
// the timed line before it, which it followed; the current time before any timed line.
class LineTimes {
public:
    explicit LineTimes(bool i_bOn) : m_bOn(i_bOn) {
        if (m_bOn) {
            Put(NowMicros());
        }
    }
    ~LineTimes() {
        if (m_bOn) {
            log4cxx::MDC::remove(kRecordTimeKey);
        }
    }
    LineTimes(const LineTimes&) = delete;
    LineTimes& operator=(const LineTimes&) = delete;

    void Before(const ScriptLine& i_oLine) {
        if (m_bOn && i_oLine.m_bTimed) {
            Put(i_oLine.m_iTime);
        }
    }

private:
    static std::int64_t NowMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // yyyy-MM-dd HH:mm:ss.SSS in local time, as the written time would be.
    static void Put(std::int64_t i_iMicros) {
        std::int64_t iSeconds = i_iMicros / 1000000;
        std::int64_t iMicros = i_iMicros % 1000000;
        if (iMicros < 0) {
            iMicros += 1000000;
            --iSeconds;
        }
        const std::time_t tSeconds = static_cast<std::time_t>(iSeconds);
        std::tm oLocal{};
        char acText[48] = "";
        if (::localtime_r(&tSeconds, &oLocal) != nullptr) {
            const std::size_t uiLength =
                std::strftime(acText, sizeof acText, "%Y-%m-%d %H:%M:%S", &oLocal);
            std::snprintf(acText + uiLength, sizeof acText - uiLength, ".%03d",
                          static_cast<int>(iMicros / 1000));
        }
        log4cxx::MDC::put(kRecordTimeKey, acText);
    }

    bool m_bOn;
};

// A live script's problems, said as soon as the reader finds them.
void ReportNewErrors(const C_ScriptReader& i_oReader, std::size_t& io_uiReported) {
    const std::vector<std::string>& vecErrors = i_oReader.Errors();
    for (; io_uiReported < vecErrors.size(); ++io_uiReported) {
        PrintError(vecErrors[io_uiReported]);
    }
}

void Play(C_TraceManager& io_oManager, const ScriptLine& i_oLine) {
    const E_TRACE_LEVEL eLevel = static_cast<E_TRACE_LEVEL>(i_oLine.m_iLevel);
    switch (i_oLine.m_eCommand) {
    case E_ScriptCommand::Session:
        C_SessionManagerMediator::GetInstance().SetCurrentSessionId(i_oLine.m_sSession);
        break;
    case E_ScriptCommand::Message:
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

// A view of the manager that reaches what it keeps for its hosts: a copy shares the registry with
// the manager it copies, and lets go of it without saving it.
class C_ManagerView : public C_TraceManager {
public:
    explicit C_ManagerView(const C_TraceManager& i_oManager) : C_TraceManager(i_oManager) {}
    using C_TraceManager::IsRegistrySaved;
    using C_TraceManager::m_sFinishedTraceFile;
    using C_TraceManager::RegisteredTraceFiles;
};

// Whether the registry lists the file; the newest entries are looked at first, where a file a
// run has just registered stands.
bool Lists(const std::list<C_TraceFile>& i_lstEntries, const std::string& i_sFile) {
    return std::any_of(i_lstEntries.rbegin(), i_lstEntries.rend(),
                       [&](const C_TraceFile& i_oEntry) { return i_oEntry.m_sName == i_sFile; });
}

// The lines of the script, each traced at its time (as it arrives, for a followed script, so
// that its record carries that time), until the end or a stop signal; how many were played.
std::size_t PlayLines(C_TraceManager& io_oManager, const RecordOptions& i_oOptions,
                      const ScriptSource& i_oScript, SilentLoggerCheck& io_oSilent,
                      C_Progress& io_oProgress) {
    // A script checked whole names its loggers before any line is played: a pause it makes
    // later does not hide a logger that takes nothing.
    for (const std::string& sLogger : i_oScript.m_vecLoggers) {
        io_oSilent.See(sLogger);
    }
    C_ScriptReader& oReader = *i_oScript.m_pReader;
    ReplayClock oClock(i_oOptions);
    LineTimes oTimes(i_oOptions.m_bLineTimes);
    const bool bBuiltIn = i_oOptions.m_sConfigFile.empty();
    std::unordered_set<std::string> setDeclared;
    std::size_t uiPlayed = 0;
    std::size_t uiReported = 0;
    ScriptLine oLine;
    while (StopSignal() == 0 && oReader.Next(oLine)) {
        ReportNewErrors(oReader, uiReported);
        if (StopSignal() != 0) {
            break;
        }
        if (bBuiltIn && IsContentChild(oLine) && setDeclared.insert(oLine.m_sLogger).second) {
            DeclareContentLogger(oLine.m_sLogger);
        }
        io_oSilent.See(oLine);
        oClock.Wait(oLine);
        // An xml record is written as given, in clear unless every message is enciphered, and
        // only when its logger and session take it.
        if (i_oScript.m_pTally != nullptr && oLine.m_eCommand == E_ScriptCommand::Xml &&
            !i_oOptions.m_bEncipher &&
            io_oManager.IsEnabled(oLine.m_sLogger, static_cast<E_TRACE_LEVEL>(oLine.m_iLevel),
                                  oLine.m_sSession)) {
            i_oScript.m_pTally->m_oCarried.Note(oLine);
        }
        oTimes.Before(oLine);
        Play(io_oManager, oLine);
        ++uiPlayed;
        io_oProgress.Step();
    }
    ReportNewErrors(oReader, uiReported);
    return uiPlayed;
}

} // namespace

const std::string* LoggerOf(const ScriptLine& i_oLine) {
    static const std::string sAlertLogger = kAlertLogger;
    if (i_oLine.m_eCommand == E_ScriptCommand::Message ||
        i_oLine.m_eCommand == E_ScriptCommand::Xml) {
        return &i_oLine.m_sLogger;
    }
    return i_oLine.m_eCommand == E_ScriptCommand::Alert ? &sAlertLogger : nullptr;
}

TraceResult RunTrace(const RecordOptions& i_oOptions, const std::string& i_sConfigFile,
                     const ScriptSource& i_oScript) {
    TraceResult oResult;
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    ApplySettings(oManager, i_oOptions, i_sConfigFile);
    oManager.SetFIFOFileName(i_oOptions.m_sRegistry);
    if (!oManager.Initialise()) {
        return oResult;
    }
    oResult.m_bCipherOpened = true;

    oManager.UpdateStartDate();
    oManager.ActivateTrace(StartHeader(oManager, i_oOptions));
    oResult.m_bActivated = oManager.IsTraceActivated();
    // Activation may first have finished, published and registered what an earlier run left
    // in the log directory: that is not this trace's file.
    HandOver& oHandOver = CurrentHandOver();
    oResult.m_sRecovered = oHandOver.m_sPublished;
    oHandOver.m_sPublished.clear();
    oHandOver.m_sUploaded.clear();
    oHandOver.m_sUploadError.clear();
    oResult.m_setKeptAtStart = KeptFolders(i_oOptions.m_sTraceDir);
    if (oResult.m_bActivated) {
        SilentLoggerCheck oSilent(oManager);
        // A script typed at the terminal shows no progress line over what is being typed.
        const bool bTyped = !i_oScript.m_bChecked && ::isatty(STDIN_FILENO) == 1;
        const std::size_t uiLines = i_oScript.m_bChecked && i_oScript.m_pTally != nullptr
                                        ? i_oScript.m_pTally->m_uiLines
                                        : 0;
        C_Progress oProgress("recording", uiLines, "lines", !bTyped);
        if (i_oScript.m_pReader != nullptr) {
            oResult.m_uiLinesPlayed =
                PlayLines(oManager, i_oOptions, i_oScript, oSilent, oProgress);
        }
        oResult.m_vecSilentLoggers = oSilent.Silent();
        oProgress.SetPhase("finalising the trace file");
        oManager.DeactivateTrace(EndHeader(oManager, i_oOptions), i_oOptions.m_sBrand,
                                 i_oOptions.m_sInternalName, i_oOptions.m_sVIN);
    }
    oManager.Uninitialise();

    // What the manager already read and wrote of its registry: the file is not read again.
    const C_ManagerView oView(oManager);
    const std::list<C_TraceFile>& lstEntries = oView.RegisteredTraceFiles();
    if (oResult.m_bActivated && !oView.m_sFinishedTraceFile.empty() &&
        Lists(lstEntries, oView.m_sFinishedTraceFile)) {
        oResult.m_sRegistered = oView.m_sFinishedTraceFile;
        oResult.m_vecOwnEntries.push_back(oResult.m_sRegistered);
    }
    // A registry of one lets the recovered trace go for this trace: then it need not be listed.
    if (!oResult.m_sRecovered.empty() && oResult.m_sRecovered != oResult.m_sRegistered &&
        Lists(lstEntries, oResult.m_sRecovered)) {
        oResult.m_vecOwnEntries.push_back(oResult.m_sRecovered);
    }
    oResult.m_eRegistryFile = oView.IsRegistrySaved() ? TraceResult::E_RegistryFile::Saved
                                                      : TraceResult::E_RegistryFile::NotSaved;
    return oResult;
}

} // namespace tracectl
