// Shared helpers of the benchmarks.
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Exiting skips the destructors: the directories still in use are removed by Fail.
std::vector<std::string>& LiveScratchDirs() {
    // Built on the first call, then shared by the constructor, the destructor and Fail.
    static std::vector<std::string> s_vecDirs;
    return s_vecDirs;
}

} // namespace

void Fail(const char* i_sProgram, const std::string& i_sWhat) {
    std::fprintf(stderr, "%s: %s\n", i_sProgram, i_sWhat.c_str());
    std::error_code oError;
    for (const std::string& sDir : LiveScratchDirs()) {
        // With an error code a failed removal does not throw, so the remaining directories still
        // get their turn.
        fs::remove_all(sDir, oError);
    }
    std::exit(2);
}

ScratchDir::ScratchDir(const std::string& i_sBase) {
    const fs::path oBase = i_sBase.empty() ? fs::temp_directory_path() : fs::path(i_sBase);
    // mkdtemp overwrites the six X in place, so the template needs a writable string. An absolute
    // path stays valid after a change of working directory.
    std::string sTemplate = (fs::absolute(oBase) / "tracemanager-bench-XXXXXX").string();
    if (::mkdtemp(sTemplate.data()) == nullptr) {
        Fail("bench", "cannot make a directory like " + sTemplate);
    }
    m_sPath = sTemplate;
    // Registered only once the directory exists: when mkdtemp fails, Fail has no entry for it.
    LiveScratchDirs().push_back(m_sPath);
}

ScratchDir::~ScratchDir() {
    std::error_code oError;
    fs::remove_all(m_sPath, oError);
    auto& vecDirs = LiveScratchDirs();
    vecDirs.erase(std::remove(vecDirs.begin(), vecDirs.end(), m_sPath), vecDirs.end());
}

std::string ReadText(const std::string& i_sPath) {
    std::ifstream oIn(i_sPath, std::ios::binary);
    std::ostringstream oText;
    // A file that cannot be opened gives an empty string, just like an empty file.
    oText << oIn.rdbuf();
    return oText.str();
}

void WriteText(const std::string& i_sPath, const std::string& i_sText) {
    std::ofstream oOut(i_sPath, std::ios::binary | std::ios::trunc);
    oOut << i_sText;
}

void TruncateFiles(const std::string& i_sDirectory) {
    std::error_code oError;
    // A directory that cannot be opened gives the end iterator, so nothing is cut and nothing is
    // thrown.
    for (const fs::directory_entry& oEntry : fs::directory_iterator(i_sDirectory, oError)) {
        if (oEntry.is_regular_file(oError)) {
            fs::resize_file(oEntry.path(), 0, oError);
        }
    }
}

std::uint64_t PeakResidentKiB() {
    std::ifstream oStatus("/proc/self/status");
    std::string sLine;
    while (std::getline(oStatus, sLine)) {
        if (sLine.rfind("VmHWM:", 0) == 0) {
            // Six is the length of "VmHWM:"; strtoull skips the blanks and stops at the unit, so
            // "VmHWM:   5120 kB" gives 5120.
            return std::strtoull(sLine.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

} // namespace bench
