// The outcome of a `tracectl record` run, from what the run left: the hand-over to the host,
// the registry, the kept folders, the log directory and the finished file.
#include "RecordOutcome.h"

#include "CarriedRecords.h"
#include "KeptFolders.h"
#include "RegistryCheck.h"
#include "UnparsedRecords.h"

#include "C_TraceManager.h"

#include <algorithm>

namespace tracectl {

namespace {

bool WantsFinishedFile(std::int32_t i_iHandling) {
    return i_iHandling >= TRACE_FILE_LOCAL && i_iHandling <= TRACE_FILE_PUBLISH;
}

// The folder made after activation: one made before it holds the recovered trace's records. A
// trace makes one folder at most; of several, the last by name is told, as by a listing.
std::string NewKeptFolder(const std::string& i_sTraceDir,
                          const std::set<std::string>& i_setBefore) {
    std::string sKept;
    for (const std::string& sFolder : KeptFolders(i_sTraceDir)) {
        if (i_setBefore.count(sFolder) == 0) {
            sKept = sFolder;
        }
    }
    return sKept;
}

// A change the registry could not save stays in the manager and is missing from the file; one
// that failed once and was saved with a later change is in the file.
bool RegistryHolds(const std::string& i_sRegistry, const std::vector<std::string>& i_vecFiles) {
    if (i_vecFiles.empty()) {
        return true;
    }
    const std::vector<std::string> vecListed = RegistryFileEntries(i_sRegistry);
    return std::all_of(i_vecFiles.begin(), i_vecFiles.end(), [&](const std::string& i_sFile) {
        return std::find(vecListed.begin(), vecListed.end(), i_sFile) != vecListed.end();
    });
}

} // namespace

RecordOutcome ObserveOutcome(const RecordOptions& i_oOptions, const TraceResult& i_oResult,
                             const HandOver& i_oHandOver, const std::string& i_sLogFilesLeftIn,
                             int i_iStopSignal, const DiagnosticReasons& i_oReasons) {
    RecordOutcome oOutcome;
    oOutcome.m_sRecovered = i_oResult.m_sRecovered;
    oOutcome.m_sLogFilesLeftIn = i_sLogFilesLeftIn;
    if (!i_oResult.m_bCipherOpened) {
        oOutcome.m_eFate = E_TraceFate::CipherFailed;
        return oOutcome;
    }
    if (!i_oResult.m_bActivated) {
        oOutcome.m_eFate = E_TraceFate::NotStarted;
        oOutcome.m_sStartRefusal = i_oReasons.m_sStartRefusal;
        return oOutcome;
    }
    oOutcome.m_vecSilentLoggers = i_oResult.m_vecSilentLoggers;
    oOutcome.m_iStopSignal = i_iStopSignal;
    oOutcome.m_uiLinesPlayed = i_oResult.m_uiLinesPlayed;
    // The manager knows whether its last save reached the file; only when it was not asked is
    // the file read.
    using E_RegistryFile = TraceResult::E_RegistryFile;
    oOutcome.m_bRegistrySaved =
        i_oResult.m_eRegistryFile == E_RegistryFile::Unknown
            ? RegistryHolds(i_oOptions.m_sRegistry, i_oResult.m_vecOwnEntries)
            : i_oResult.m_vecOwnEntries.empty() ||
                  i_oResult.m_eRegistryFile == E_RegistryFile::Saved;
    oOutcome.m_bPublished = !i_oHandOver.m_sPublished.empty();
    oOutcome.m_sFinished = i_oHandOver.m_sPublished;
    // The registry takes the file before it is published: an older file the registry let go
    // that could not be deleted stops the publication of a file that is finished all the same.
    if (!oOutcome.m_bPublished && !i_oResult.m_sRegistered.empty() &&
        C_TraceManager::FileExists(i_oResult.m_sRegistered)) {
        oOutcome.m_sFinished = i_oResult.m_sRegistered;
    }
    if (!oOutcome.m_sFinished.empty()) {
        oOutcome.m_eFate = E_TraceFate::Finished;
        oOutcome.m_sUploaded = i_oHandOver.m_sUploaded;
        oOutcome.m_sUploadError = i_oHandOver.m_sUploadError;
        oOutcome.m_uiCarried = CountUnparsedRecords(oOutcome.m_sFinished);
        return oOutcome;
    }
    if (!WantsFinishedFile(i_oOptions.m_iHandling)) {
        oOutcome.m_eFate = E_TraceFate::NoFileWanted;
        return oOutcome;
    }
    oOutcome.m_sKeptFolder = NewKeptFolder(i_oOptions.m_sTraceDir, i_oResult.m_setKeptAtStart);
    if (!oOutcome.m_sKeptFolder.empty()) {
        oOutcome.m_eFate = E_TraceFate::Kept;
    } else if (!i_sLogFilesLeftIn.empty()) {
        oOutcome.m_eFate = E_TraceFate::LeftInPlace;
    } else {
        return oOutcome;
    }
    oOutcome.m_sAssemblyError = i_oReasons.m_sFirstError;
    return oOutcome;
}

} // namespace tracectl
