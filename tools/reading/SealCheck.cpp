// The check of a sealed trace's sequence, from the records' proven heads.
#include "SealCheck.h"

#include <cstring>

namespace tracectl {

namespace {

// Numbers are proven by the key, so only a key holder could make them large; the bound keeps the
// memory small all the same (8 MB of bits).
constexpr unsigned long long kMaxTracked = 64ull * 1024 * 1024;

std::string Place(std::size_t i_uiPosition, std::size_t i_uiLine) {
    return "record " + std::to_string(i_uiPosition) + " (line " + std::to_string(i_uiLine) + ")";
}

std::string Number(unsigned long long i_uiNumber) {
    return std::to_string(i_uiNumber + 1);
}

} // namespace

void C_SealCheck::Note(std::size_t i_uiPosition, const std::string& i_sText) {
    if (m_oFault.m_uiPosition == 0 || i_uiPosition < m_oFault.m_uiPosition) {
        m_oFault.m_uiPosition = i_uiPosition;
        m_oFault.m_sText = i_sText;
    }
}

bool C_SealCheck::Seen(unsigned long long i_uiNumber) const {
    return i_uiNumber < m_vecSeen.size() && m_vecSeen[i_uiNumber];
}

bool C_SealCheck::SameTrace(const VaultixTokenInfo& i_oInfo) {
    if (!m_bHaveTrace) {
        std::memcpy(m_aucTraceId, i_oInfo.aucTraceId, sizeof m_aucTraceId);
        m_bHaveTrace = true;
        return true;
    }
    return std::memcmp(m_aucTraceId, i_oInfo.aucTraceId, sizeof m_aucTraceId) == 0;
}

void C_SealCheck::Record(const VaultixTokenInfo& i_oInfo, std::size_t i_uiLine) {
    const std::size_t uiPosition = ++m_uiPosition;
    m_uiLastLine = i_uiLine;
    if (i_oInfo.iVersion < 2 || i_oInfo.iKind != VAULTIX_RECORD) {
        if (i_oInfo.iVersion >= 2 && i_oInfo.iKind == VAULTIX_CLOSING) {
            Note(uiPosition, Place(uiPosition, i_uiLine) +
                                 " is a closing seal in the place of a record: added");
        } else if (m_oUnsealed.m_uiPosition == 0) {
            m_oUnsealed.m_uiPosition = uiPosition;
            m_oUnsealed.m_sText =
                Place(uiPosition, i_uiLine) + " is not sealed into this trace: added";
        }
        return;
    }
    const std::string sPlace = Place(uiPosition, i_uiLine);
    if (!SameTrace(i_oInfo)) {
        Note(uiPosition, sPlace + " belongs to another trace: added");
        return;
    }
    if (m_bClosed) {
        Note(uiPosition, sPlace + " stands after the closing seal: added");
    }
    const unsigned long long uiNumber = i_oInfo.uiNumber;
    if (Seen(uiNumber)) {
        Note(uiPosition,
             sPlace + " repeats record " + Number(uiNumber) + " of the trace: duplicated");
        return;
    }
    if (uiNumber < kMaxTracked) {
        if (uiNumber >= m_vecSeen.size()) {
            m_vecSeen.resize(uiNumber + 1);
        }
        m_vecSeen[uiNumber] = true;
    }
    ++m_uiSealed;
    if (uiNumber != m_uiNext && m_uiGapPosition == 0) {
        m_uiGapPosition = uiPosition;
        m_uiGapLine = i_uiLine;
        m_uiGapExpected = m_uiNext;
        m_uiGapFound = uiNumber;
    }
    m_uiNext = uiNumber + 1;
}

void C_SealCheck::Closing(const VaultixTokenInfo& i_oInfo, std::size_t i_uiLine) {
    const std::size_t uiPosition = m_uiPosition + 1;
    const std::string sPlace = "the closing seal (line " + std::to_string(i_uiLine) + ")";
    if (i_oInfo.iVersion < 2 || i_oInfo.iKind != VAULTIX_CLOSING) {
        Note(uiPosition, sPlace + " is a record: added");
        return;
    }
    if (!SameTrace(i_oInfo)) {
        Note(uiPosition, sPlace + " belongs to another trace: added");
        return;
    }
    if (m_bClosed) {
        Note(uiPosition, sPlace + " closes the trace a second time: duplicated");
        return;
    }
    m_bClosed = true;
    m_uiCount = i_oInfo.uiNumber;
    m_uiClosingLine = i_uiLine;
}

std::string C_SealCheck::Finish() const {
    if (!m_bHaveTrace) {
        return std::string(); // no sealed record: a clear trace, or one of first-version tokens
    }
    C_Fault oFirst = m_oFault;
    const auto Keep = [&oFirst](std::size_t i_uiPosition, const std::string& i_sText) {
        if (i_uiPosition != 0 && (oFirst.m_uiPosition == 0 || i_uiPosition < oFirst.m_uiPosition)) {
            oFirst.m_uiPosition = i_uiPosition;
            oFirst.m_sText = i_sText;
        }
    };
    Keep(m_oUnsealed.m_uiPosition, m_oUnsealed.m_sText);
    if (m_uiGapPosition != 0) {
        const std::string sPlace = Place(m_uiGapPosition, m_uiGapLine);
        // Records skipped that never came are missing; anything else came out of its order.
        if (!Seen(m_uiGapExpected) && m_uiGapFound > m_uiGapExpected) {
            Keep(m_uiGapPosition,
                 "record " + Number(m_uiGapExpected) +
                     (m_uiGapFound - m_uiGapExpected > 1 ? " to " + std::to_string(m_uiGapFound)
                                                         : std::string()) +
                     " of the trace missing before " + sPlace + ": missing");
        } else {
            Keep(m_uiGapPosition, sPlace + " is record " + Number(m_uiGapFound) +
                                      " of the trace, where record " + Number(m_uiGapExpected) +
                                      " was expected: reordered");
        }
    }
    if (oFirst.m_uiPosition != 0) {
        return oFirst.m_sText;
    }
    if (!m_bClosed) {
        return "the trace is cut after " + Place(m_uiPosition, m_uiLastLine) +
               ": its closing seal is missing";
    }
    if (m_uiSealed < m_uiCount) {
        const std::string sCount = std::to_string(m_uiCount);
        const std::string sMissing = m_uiSealed + 1 == m_uiCount
                                         ? "record " + sCount + " of its " + sCount + " records is"
                                         : "records " + std::to_string(m_uiSealed + 1) + " to " +
                                               sCount + " of its " + sCount + " records are";
        return "the trace is cut: " + sMissing + " missing at its end (last record at line " +
               std::to_string(m_uiLastLine) + ")";
    }
    if (m_uiSealed > m_uiCount) {
        return "the trace holds " + std::to_string(m_uiSealed) +
               " sealed records, its closing "
               "seal (line " +
               std::to_string(m_uiClosingLine) + ") counts " + std::to_string(m_uiCount) +
               ": added";
    }
    return std::string();
}

} // namespace tracectl
