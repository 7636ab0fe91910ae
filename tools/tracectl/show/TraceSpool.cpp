// Each line spooled as two length-prefixed strings: a line may hold line feeds of its own.
#include "TraceSpool.h"

#include <cstdint>
#include <utility>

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
    // Read by chunks: only this process wrote the file, but a size beyond what is left must
    // end as a short file, not as one allocation of that size.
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

void C_TraceSpool::Put(const std::string& i_sTime, const std::string& i_sLine) {
    if (Good() && !(PutString(m_pFile, i_sTime) && PutString(m_pFile, i_sLine))) {
        m_bGood = false;
    }
}

void C_TraceSpool::Release() {
    for (const std::string& sLine : m_vecUntimed) {
        Put(m_sTime, sLine);
    }
    m_vecUntimed.clear();
    m_uiUntimedBytes = 0;
    m_bTimed = true;
}

void C_TraceSpool::Add(const std::string& i_sTime, std::string i_sLine) {
    if (!i_sTime.empty()) {
        m_sTime = i_sTime;
        Release();
    }
    if (m_bTimed) {
        Put(m_sTime, i_sLine);
        return;
    }
    m_uiUntimedBytes += i_sLine.size();
    m_vecUntimed.push_back(std::move(i_sLine));
    if (m_uiUntimedBytes > kUntimedBytes) {
        Release();
    }
}

bool C_TraceSpool::Rewind() {
    Release();
    if (Good() && (std::fflush(m_pFile) != 0 || std::fseek(m_pFile, 0, SEEK_SET) != 0)) {
        m_bGood = false;
    }
    return Good();
}

bool C_TraceSpool::Next(SpooledLine& o_oLine) {
    return Good() && GetString(m_pFile, o_oLine.m_sTime) && GetString(m_pFile, o_oLine.m_sLine);
}

void MergeSpools(std::vector<std::unique_ptr<C_TraceSpool>>& io_vecSpools,
                 const std::function<bool(const std::string&)>& i_fnPut) {
    const std::size_t uiCount = io_vecSpools.size();
    std::vector<SpooledLine> vecHeads(uiCount);
    std::vector<bool> vecLive(uiCount);
    for (std::size_t i = 0; i < uiCount; ++i) {
        vecLive[i] = io_vecSpools[i]->Next(vecHeads[i]);
    }
    // A few traces at a time: a linear look for the earliest head is enough.
    for (;;) {
        std::size_t uiNext = uiCount;
        for (std::size_t i = 0; i < uiCount; ++i) {
            if (vecLive[i] &&
                (uiNext == uiCount || vecHeads[i].m_sTime < vecHeads[uiNext].m_sTime)) {
                uiNext = i;
            }
        }
        if (uiNext == uiCount || !i_fnPut(vecHeads[uiNext].m_sLine)) {
            return;
        }
        vecLive[uiNext] = io_vecSpools[uiNext]->Next(vecHeads[uiNext]);
    }
}

} // namespace tracectl
