// Each line spooled as two length-prefixed strings: a line may hold line feeds of its own.
#include "TraceSpool.h"

#include <cstdint>

namespace tracectl {

namespace {

bool PutString(std::FILE* io_pFile, const std::string& i_sText) {
    const std::uint64_t uiSize = i_sText.size();
    return std::fwrite(&uiSize, sizeof uiSize, 1, io_pFile) == 1 &&
           std::fwrite(i_sText.data(), 1, i_sText.size(), io_pFile) == i_sText.size();
}

bool GetString(std::FILE* io_pFile, std::string& o_sText) {
    std::uint64_t uiSize = 0;
    if (std::fread(&uiSize, sizeof uiSize, 1, io_pFile) != 1) {
        return false;
    }
    // Only this process wrote the file; a size beyond what is left is a short file.
    o_sText.clear();
    char aBuffer[8192];
    while (uiSize > 0) {
        const std::size_t uiChunk = uiSize < sizeof aBuffer ? uiSize : sizeof aBuffer;
        if (std::fread(aBuffer, 1, uiChunk, io_pFile) != uiChunk) {
            return false;
        }
        o_sText.append(aBuffer, uiChunk);
        uiSize -= uiChunk;
    }
    return true;
}

} // namespace

C_TraceSpool::C_TraceSpool() : m_pFile(std::tmpfile()) {}

C_TraceSpool::~C_TraceSpool() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

void C_TraceSpool::Add(const SpooledLine& i_oLine) {
    if (Good() && !(PutString(m_pFile, i_oLine.m_sTime) && PutString(m_pFile, i_oLine.m_sLine))) {
        m_bGood = false;
    }
}

bool C_TraceSpool::Rewind() {
    if (Good() && (std::fflush(m_pFile) != 0 || std::fseek(m_pFile, 0, SEEK_SET) != 0)) {
        m_bGood = false;
    }
    return Good();
}

bool C_TraceSpool::Next(SpooledLine& o_oLine) {
    return Good() && GetString(m_pFile, o_oLine.m_sTime) && GetString(m_pFile, o_oLine.m_sLine);
}

} // namespace tracectl
