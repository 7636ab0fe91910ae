// The traces that a command line names.
#include "TraceFiles.h"

#include "C_TraceManager.h"
#include "RegistryCheck.h"
#include "StandardStreams.h"
#include "TraceNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>

namespace tracectl {

namespace {

namespace fs = std::filesystem;

bool IsRegistryFile(const std::string& i_sPath) {
    return InspectRegistryFile(i_sPath) == E_RegistryText::Registry;
}

// Through the manager, as `tracectl registry list` reads it: unbounded, and without naming the
// file for the manager to save, so that the registry file stays as it is. Loading replaces
// what an earlier registry file loaded.
void ReadRegistry(const std::string& i_sPath, std::vector<TraceFile>& o_vecTraces) {
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    oManager.SetNbTraceFiles(C_TraceManager::INF);
    oManager.SetFIFOFileName(i_sPath);
    std::list<C_TraceFile> lstFiles;
    oManager.ListTraceFile(lstFiles);
    oManager.SetFIFOFileName("");
    for (const C_TraceFile& oFile : lstFiles) {
        o_vecTraces.push_back({oFile.m_sName, oFile.m_sStatus});
    }
}

/// The .xml files below a directory, sorted.
std::vector<std::string> FilesBelow(const std::string& i_sDirectory,
                                    std::vector<std::string>& io_vecWarnings) {
    std::vector<std::string> vecFiles;
    std::error_code oError;
    for (fs::recursive_directory_iterator it(i_sDirectory, oError), end; !oError && it != end;
         it.increment(oError)) {
        // The log files the trace manager kept of a trace it could not assemble: three parts
        // of one trace, not three traces. They are read when named one by one.
        if (it->is_directory(oError) &&
            it->path().extension() == tracemanager::names::kUnresolvedExtension) {
            io_vecWarnings.push_back("skipped " + it->path().string() +
                                     " (the log files of a trace that was not assembled; name "
                                     "them to read them)");
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(oError) && it->path().extension() == ".xml") {
            vecFiles.push_back(it->path().string());
        }
    }
    std::sort(vecFiles.begin(), vecFiles.end());
    return vecFiles;
}

/// A file as the traces it stands for: a registry gives the traces it lists, with their status
/// (also noted in io_mapStatus by canonical path), any other file itself.
void AddTraces(const std::string& i_sFile, std::vector<TraceFile>& io_vecFound,
               std::map<std::string, std::string>& io_mapStatus) {
    if (!IsRegistryFile(i_sFile)) {
        io_vecFound.push_back({i_sFile, ""});
        return;
    }
    std::vector<TraceFile> vecListed;
    ReadRegistry(i_sFile, vecListed);
    for (TraceFile& oListed : vecListed) {
        std::error_code oError;
        io_mapStatus[fs::weakly_canonical(oListed.m_sPath, oError).string()] = oListed.m_sStatus;
        io_vecFound.push_back(std::move(oListed));
    }
}

} // namespace

void CollectTraceFiles(const std::vector<std::string>& i_vecArguments,
                       std::vector<TraceFile>& o_vecTraces, InputProblems& o_oProblems) {
    std::vector<TraceFile> vecFound;
    std::map<std::string, std::string> mapStatus;
    for (const std::string& sArgument : i_vecArguments) {
        std::error_code oError;
        std::vector<std::string> vecFiles;
        if (IsStandardStream(sArgument)) {
            // Read once, as it comes: neither a registry nor a directory.
            vecFound.push_back({sArgument, ""});
            continue;
        }
        if (fs::is_directory(sArgument, oError)) {
            vecFiles = FilesBelow(sArgument, o_oProblems.m_vecWarnings);
        } else if (fs::is_regular_file(sArgument, oError)) {
            vecFiles.push_back(sArgument);
        } else {
            const bool bExists = fs::exists(sArgument, oError);
            o_oProblems.m_vecUnreadable.push_back(CannotRead(
                sArgument, bExists ? "not a file or a directory" : std::strerror(ENOENT)));
            continue;
        }
        for (const std::string& sFile : vecFiles) {
            AddTraces(sFile, vecFound, mapStatus);
        }
    }
    // A trace named both by itself (in a directory) and by a registry is one trace, with the
    // registry's status.
    std::map<std::string, bool> mapSeen;
    for (TraceFile& oTrace : vecFound) {
        std::error_code oError;
        const std::string sKey = IsStandardStream(oTrace.m_sPath)
                                     ? oTrace.m_sPath
                                     : fs::weakly_canonical(oTrace.m_sPath, oError).string();
        if (mapSeen[sKey]) {
            continue;
        }
        mapSeen[sKey] = true;
        auto it = mapStatus.find(sKey);
        if (it != mapStatus.end()) {
            oTrace.m_sStatus = it->second;
        }
        o_vecTraces.push_back(std::move(oTrace));
    }
}

} // namespace tracectl
