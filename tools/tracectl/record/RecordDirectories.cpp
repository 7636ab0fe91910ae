// The files and directories of a `tracectl record` run: made absolute, created, checked.
#include "RecordDirectories.h"

#include "RegistryCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace tracectl {

namespace {

std::string Absolute(const std::string& i_sPath) {
    std::error_code oError;
    fs::path oPath = fs::absolute(i_sPath, oError).lexically_normal();
    std::string sPath = oPath.string();
    while (sPath.size() > 1 && sPath.back() == '/') {
        sPath.pop_back();
    }
    return sPath;
}

bool MakeDirectory(const std::string& i_sPath, const std::string& i_sWhat, std::string& o_sError) {
    std::error_code oError;
    fs::create_directories(i_sPath, oError);
    if (oError || !fs::is_directory(i_sPath, oError)) {
        o_sError = "cannot make the " + i_sWhat + " " + i_sPath +
                   (oError ? ": " + oError.message() : std::string());
        return false;
    }
    if (::access(i_sPath.c_str(), W_OK) != 0) {
        o_sError = "cannot write into the " + i_sWhat + " " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The manager rewrites the registry file when it is destroyed: a file that is no registry
// would be lost, so it is refused before anything is traced.
bool CheckRegistryFile(const std::string& i_sPath, std::string& o_sError) {
    if (InspectRegistryFile(i_sPath) == E_RegistryText::Other) {
        o_sError = "the registry file " + i_sPath +
                   " is not a trace file registry (it would be overwritten)";
        return false;
    }
    return true;
}

} // namespace

bool PrepareConfigFile(RecordOptions& io_oOptions, C_InputPath& io_oConfig, std::string& o_sError) {
    if (io_oOptions.m_sConfigFile.empty()) {
        return true;
    }
    if (!io_oConfig.Prepare(io_oOptions.m_sConfigFile, o_sError)) {
        return false;
    }
    io_oOptions.m_sConfigFile = Absolute(io_oConfig.Path());
    return true;
}

// A registry entry with a relative path would be dropped when the registry is next loaded from
// another directory: every directory is made absolute first.
bool PrepareDirectories(RecordOptions& io_oOptions, std::string& o_sError) {
    io_oOptions.m_sTraceDir = Absolute(io_oOptions.m_sTraceDir);
    if (!MakeDirectory(io_oOptions.m_sTraceDir, "trace directory", o_sError)) {
        return false;
    }
    io_oOptions.m_sRegistry = io_oOptions.m_sRegistry.empty()
                                  ? io_oOptions.m_sTraceDir + "/registry.xml"
                                  : Absolute(io_oOptions.m_sRegistry);
    if (!MakeDirectory(fs::path(io_oOptions.m_sRegistry).parent_path().string(),
                       "registry directory", o_sError) ||
        !CheckRegistryFile(io_oOptions.m_sRegistry, o_sError)) {
        return false;
    }
    if (!io_oOptions.m_sUploadDir.empty()) {
        io_oOptions.m_sUploadDir = Absolute(io_oOptions.m_sUploadDir);
        return MakeDirectory(io_oOptions.m_sUploadDir, "upload directory", o_sError);
    }
    return true;
}

} // namespace tracectl
