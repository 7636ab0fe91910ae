// Trace file assembly: the wrapper document, its resolution into the finished trace file, the
// registry, the host's upload and publication, and the cleaning of the log files.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "finalisation/FinishedFile.h"
#include "finalisation/KeptRecords.h"
#include "finalisation/LoggerNames.h"
#include "finalisation/WrapperFileWriter.h"
#include "names/TraceNames.h"
#include "registry/C_TraceFileFifo.h"
#include "xml/C_Parser.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

namespace {

const char* const kWrapperFileName = tracemanager::names::kWrapperLogFile;

// A missing trace directory would lose every trace: it is made, with its parents. When it
// cannot be made the resolution fails and the records are kept.
void MakeTraceDirectory(const std::string& i_sDirectory) {
    if (i_sDirectory.empty()) {
        return;
    }
    try {
        Poco::File(i_sDirectory).createDirectories();
    } catch (const Poco::Exception&) {
    }
}

} // namespace

bool C_TraceManager::ProcessTraceFile(const std::string& i_sFileName) {
    tracemanager::ManagerLine("C_TraceManager::ProcessTraceFile")
        << "for i_sFileName[" << i_sFileName << "]" << endl;
    const Poco::Path oPath(i_sFileName);
    if (oPath.getFileName() == kWrapperFileName) {
        m_sWrapperFileName = oPath.toString();
    }
    return true;
}

// A double quote is a character of a POSIX file name like any other: paths are used as given.
bool C_TraceManager::CreateWrapperFile() {
    if (m_sWrapperFileName.empty()) {
        return false;
    }
    return tracemanager::WriteWholeFile(m_sWrapperFileName, m_sWrapperContent.data(),
                                        m_sWrapperContent.size());
}

bool C_TraceManager::PostProcessTraceFiles(const std::string& i_sVehBrand,
                                           const std::string& i_sVehIntName,
                                           const std::string& i_sVIN) {
    m_sFinishedTraceFile.clear();
    switch (m_eTraceFileHandling) {
    case TRACE_FILE_LOCAL:
    case TRACE_FILE_UPLOAD:
    case TRACE_FILE_PUBLISH:
        break;
    default:
        return CleanLogFiles();
    }

    const std::string sName = m_sRecoveredTraceName.empty()
                                  ? BuildNewFileName(i_sVehBrand, i_sVehIntName)
                                  : m_sRecoveredTraceName;
    const std::string sTarget = m_sTraceFilePath + sName + ".xml";
    std::string sFinished;
    if (!WriteFinishedFile(sTarget, sFinished)) {
        // The trace is never lost: its log files are kept beside the traces instead of being
        // deleted, and nothing half-made is registered or handed to the host.
        KeepLogFiles(sTarget);
        return false;
    }
    if (m_eTraceFileHandling == TRACE_FILE_UPLOAD) {
        UploadFinishedFile(sFinished, i_sVIN);
    }
    RegisterFinishedFile(sFinished);
    return CleanLogFiles();
}

// The finished file is written whole under a name of its own and only then moved to the first
// free name of the target's: nothing that stands under the target's name (an earlier trace,
// another host's, a planted link) is ever truncated, replaced or followed.
bool C_TraceManager::WriteFinishedFile(const std::string& i_sTarget,
                                       std::string& o_sFinished) const {
    MakeTraceDirectory(m_sTraceFilePath);
    const std::string sPartial = tracemanager::PartialFileName(i_sTarget);
    // A record that is not well-formed XML does not cost the trace: the translation carries it
    // as text, and every other record stays XML.
    const bool bResolved = CipherOrResolveFile(m_sWrapperFileName, sPartial);
    if (!bResolved || !tracemanager::MoveToFreeName(sPartial, i_sTarget, o_sFinished)) {
        tracemanager::RemovePartialFile(sPartial);
        return false;
    }
    if (parse_and_translate_carried_records() > 0) {
        tracemanager::ManagerLine(tracemanager::diagnostics::kPostProcessTraceFiles)
            << tracemanager::diagnostics::kRecordsCarried
            << std::to_string(parse_and_translate_carried_records()) << "]" << endl;
    }
    return true;
}

// The log files go into a folder beside the traces; when even that folder cannot be made they
// stay where they are. Either way the line says where the records are.
void C_TraceManager::KeepLogFiles(const std::string& i_sTarget) const {
    namespace diagnostics = tracemanager::diagnostics;
    std::string sFolder;
    if (tracemanager::KeepUnresolvedRecords(i_sTarget, tracemanager::TraceManagerLogFiles(),
                                            sFolder)) {
        tracemanager::ManagerLine(diagnostics::kPostProcessTraceFiles)
            << diagnostics::kRecordsKeptIn << sFolder << "]" << endl;
    } else {
        tracemanager::ManagerLine(diagnostics::kPostProcessTraceFiles)
            << diagnostics::kRecordsLeftInPlace << i_sTarget << "]" << endl;
    }
}

// The upload's status is the host's to follow (GetFTPUploadStatus): the finished file stays
// registered and published whatever the upload service answers.
void C_TraceManager::UploadFinishedFile(const std::string& i_sFinished, const std::string& i_sVIN) {
    if (m_pfnFTPAddFile == nullptr) {
        return;
    }
    const std::string sUploadName = BuildFTPTraceFileName(i_sVIN, i_sFinished);
    int iStatus = 0;
    m_pfnFTPAddFile(i_sFinished, sUploadName, iStatus);
}

// Published only when the registry took it cleanly: when an older file that the registry let
// go could not be deleted, the new one is registered but not published.
void C_TraceManager::RegisterFinishedFile(const std::string& i_sFinished) {
    m_sFinishedTraceFile = i_sFinished;
    C_TraceFile oTraceFile;
    // Other processes, in other working directories, may share the registry file: the entry
    // names the file absolutely, as the publication does.
    oTraceFile.m_sName = Poco::Path(i_sFinished).makeAbsolute().toString();
    if (m_pTraceFileFifo->Push(oTraceFile) && m_pfnPublishLastTraceFile != nullptr) {
        m_pfnPublishLastTraceFile(Poco::Path(i_sFinished).makeAbsolute().toString());
    }
}

// Nothing is enciphered here: a message the host asks to encipher is sealed record by record
// when it is traced, so the finished file only needs its entities resolved.
bool C_TraceManager::CipherOrResolveFile(const std::string& i_sSourceFile,
                                         const std::string& i_sTargetFile) const {
    return ResolveXMLFile(i_sSourceFile, i_sTargetFile);
}

// The target is created, never truncated: it must be a name no file holds yet.
bool C_TraceManager::ResolveXMLFile(const std::string& i_sSourceFile,
                                    const std::string& i_sTargetFile) const {
    return parse_and_translate_trace(i_sSourceFile.c_str(), i_sTargetFile.c_str()) == XML_RETOUR_OK;
}
