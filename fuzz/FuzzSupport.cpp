// Helpers of the fuzz targets.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <unistd.h>

namespace fuzzsupport {

// With i_uiParts at 3, an input "a", separator, "b" leaves the loop after "a", takes "b" as the
// rest, and resize adds one empty string.
std::vector<std::string> SplitInput(const std::uint8_t* i_pData, std::size_t i_uiSize,
                                    std::size_t i_uiParts) {
    const std::string sInput(reinterpret_cast<const char*>(i_pData), i_uiSize);
    const std::string sSeparator(kPartSeparator);
    std::vector<std::string> vecParts;
    std::string::size_type uiStart = 0;
    // Stops one part short, so that the rest goes whole into the last part.
    while (vecParts.size() + 1 < i_uiParts) {
        const std::string::size_type uiEnd = sInput.find(sSeparator, uiStart);
        if (uiEnd == std::string::npos) {
            break;
        }
        vecParts.push_back(sInput.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + sSeparator.size();
    }
    vecParts.push_back(uiStart <= sInput.size() ? sInput.substr(uiStart) : std::string());
    vecParts.resize(i_uiParts);
    return vecParts;
}

namespace {

std::string s_sScratchDir;

// A non-zero return ends the nftw walk, so the first entry that cannot be removed stops the
// clean-up.
int RemoveEntry(const char* i_sPath, const struct stat*, int, struct FTW*) {
    return std::remove(i_sPath);
}

void RemoveScratchDir() {
    if (!s_sScratchDir.empty()) {
        // FTW_DEPTH gives a directory after its contents, since remove takes only an empty one;
        // FTW_PHYS keeps the walk from following symbolic links out of the tree.
        nftw(s_sScratchDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

} // namespace

const std::string& ScratchDir() {
    if (s_sScratchDir.empty()) {
        const char* sTmp = std::getenv("TMPDIR");
        std::string sTemplate = std::string(sTmp != nullptr && *sTmp != '\0' ? sTmp : "/tmp") +
                                "/tracemanager-fuzz-XXXXXX";
        // mkdtemp writes the real name over the X's in place, so sTemplate holds the path
        // afterwards.
        if (mkdtemp(sTemplate.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        s_sScratchDir = sTemplate;
        // Registered once, as the name is set by now. abort runs no atexit handler, so the
        // directory outlives a run ended by Fail.
        std::atexit(RemoveScratchDir);
    }
    return s_sScratchDir;
}

void WriteFile(const std::string& i_sPath, const std::string& i_sContent) {
    std::ofstream oOut(i_sPath, std::ios::binary | std::ios::trunc);
    oOut << i_sContent;
    // Closed before the test, so that a failure to flush the last bytes also counts.
    oOut.close();
    if (!oOut) {
        Fail("cannot write", i_sPath);
    }
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& i_sPath) {
    std::ifstream oIn(i_sPath, std::ios::binary);
    std::ostringstream oContent;
    oContent << oIn.rdbuf();
    return oContent.str();
}

void Fail(const char* i_sWhat, const std::string& i_sDetail) {
    if (i_sDetail.empty()) {
        std::fprintf(stderr, "%s\n", i_sWhat);
    } else {
        std::fprintf(stderr, "%s: %s\n", i_sWhat, i_sDetail.c_str());
    }
    std::abort();
}

} // namespace fuzzsupport
