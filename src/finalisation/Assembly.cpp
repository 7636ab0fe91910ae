// Trace file assembly: the wrapper document, its resolution into the finished trace file, the
// registry, the host's upload and publication, and the cleaning of the log files.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "finalisation/CarriedRecords.h"
#include "finalisation/KeptRecords.h"
#include "finalisation/LoggerNames.h"
#include "finalisation/WrapperFileWriter.h"
#include "registry/C_TraceFileFifo.h"
#include "xml/C_Parser.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <algorithm>

namespace {

const char kWrapperFileName[] = "EngineLog_Wrapper.xml";

std::string WithoutQuotes(std::string i_sText) {
    i_sText.erase(std::remove(i_sText.begin(), i_sText.end(), '"'), i_sText.end());
    return i_sText;
}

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

void RemovePartialTarget(const std::string& i_sTarget) {
    try {
        Poco::File oTarget(i_sTarget);
        if (oTarget.exists() && oTarget.isFile()) {
            oTarget.remove();
        }
    } catch (const Poco::Exception&) {
    }
}

} // namespace

bool C_TraceManager::ProcessTraceFile(const std::string& i_sFileName) {
    tracemanager::ManagerStream() << "["
                                  << "C_TraceManager::ProcessTraceFile"
                                  << "] for i_sFileName[" << i_sFileName << "]" << endl;
    const Poco::Path oPath(i_sFileName);
    if (oPath.getFileName() == kWrapperFileName) {
        m_sWrapperFileName = oPath.toString();
    }
    return true;
}

bool C_TraceManager::CreateWrapperFile() {
    m_sWrapperFileName = WithoutQuotes(m_sWrapperFileName);
    if (m_sWrapperFileName.empty()) {
        return false;
    }
    return tracemanager::WriteWholeFile(m_sWrapperFileName, m_sWrapperContent.data(),
                                        m_sWrapperContent.size());
}

bool C_TraceManager::PostProcessTraceFiles(const std::string& i_sVehBrand,
                                           const std::string& i_sVehIntName,
                                           const std::string& i_sVIN) {
    const std::string sSource = WithoutQuotes(m_sWrapperFileName);
    const std::string sName = BuildNewFileName(i_sVehBrand, i_sVehIntName);
    const std::string sTarget = WithoutQuotes(m_sTraceFilePath + sName + ".xml");

    switch (m_eTraceFileHandling) {
    case TRACE_FILE_LOCAL:
    case TRACE_FILE_UPLOAD:
    case TRACE_FILE_PUBLISH:
        break;
    default:
        return CleanLogFiles();
    }

    MakeTraceDirectory(WithoutQuotes(m_sTraceFilePath));
    bool bResolved = CipherOrResolveFile(sSource, sTarget);
    if (!bResolved) {
        // A record that is not well-formed XML must not cost the whole trace: it is carried
        // as text, and every other record stays XML.
        RemovePartialTarget(sTarget);
        bResolved = tracemanager::ResolveCarryingRecords(sSource, sTarget);
    }
    if (!bResolved) {
        // The trace is never lost: its log files are kept beside the traces instead of being
        // deleted, and nothing half-made is registered or handed to the host.
        RemovePartialTarget(sTarget);
        std::string sFolder;
        if (tracemanager::KeepUnresolvedRecords(sTarget, tracemanager::TraceManagerLogFiles(),
                                                sFolder)) {
            tracemanager::ManagerStream()
                << "["
                << "C_TraceManager::PostProcessTraceFiles"
                << "] trace file not produced, records kept in[" << sFolder << "]" << endl;
        } else {
            tracemanager::ManagerStream()
                << "["
                << "C_TraceManager::PostProcessTraceFiles"
                << "] trace file not produced, records left in place for the next trace[" << sTarget
                << "]" << endl;
        }
        return false;
    }

    if (m_eTraceFileHandling == TRACE_FILE_UPLOAD && m_pfnFTPAddFile != nullptr) {
        const std::string sUploadName = BuildFTPTraceFileName(i_sVIN, sTarget);
        int iStatus = 0;
        m_pfnFTPAddFile(sTarget, sUploadName, iStatus);
    }

    C_TraceFile oTraceFile;
    oTraceFile.m_sName = sTarget;
    if (m_pTraceFileFifo->Push(oTraceFile) && m_pfnPublishLastTraceFile != nullptr) {
        m_pfnPublishLastTraceFile(Poco::Path(sTarget).makeAbsolute().toString());
    }
    return CleanLogFiles();
}

bool C_TraceManager::CipherOrResolveFile(const std::string& i_sSourceFile,
                                         const std::string& i_sTargetFile) const {
    return parse_and_translate_records(i_sSourceFile.c_str(), i_sTargetFile.c_str()) ==
           XML_RETOUR_OK;
}

bool C_TraceManager::ResolveXMLFile(const std::string& i_sSourceFile,
                                    const std::string& i_sTargetFile) const {
    return parse_and_translate_records(i_sSourceFile.c_str(), i_sTargetFile.c_str()) ==
           XML_RETOUR_OK;
}
