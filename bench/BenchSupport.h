// Shared helpers of the benchmarks: scratch directories, files, a manager.
#pragma once

#include "C_TraceManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/// Writes "i_sProgram: i_sWhat", removes every scratch directory still there and exits with 2.
[[noreturn]] void Fail(const char* i_sProgram, const std::string& i_sWhat);

/// A fresh directory, removed with its content when it goes, or by Fail.
class ScratchDir {
public:
    /// Made under i_sBase, or under the system's temporary directory when i_sBase is empty.
    explicit ScratchDir(const std::string& i_sBase = std::string());
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_sPath; }
    std::string file(const std::string& i_sName) const { return m_sPath + "/" + i_sName; }

private:
    std::string m_sPath;
};

std::string ReadText(const std::string& i_sPath);
void WriteText(const std::string& i_sPath, const std::string& i_sText);
/// Cuts every file of the directory to nothing (the appenders keep them open and append).
void TruncateFiles(const std::string& i_sDirectory);

/// The manager with a public constructor and its session map within reach.
class BenchManager : public C_TraceManager {
public:
    BenchManager() = default;
    using C_TraceManager::m_mapSessions;
};

/// Peak resident memory of this process so far (VmHWM), in kibibytes; 0 when unknown.
std::uint64_t PeakResidentKiB();

} // namespace bench
