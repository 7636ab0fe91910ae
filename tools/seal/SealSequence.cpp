// The order and count of a sealed trace's records.
#include "SealSequence.h"

#include <cstring>

namespace traceseal {

namespace {

// Numbers are proven by the key, so only a key holder could make them large; the bound keeps the
// memory small all the same (8 MB of bits).
constexpr unsigned long long kMaxTracked = 64ull * 1024 * 1024;

std::string Place(std::uint64_t i_uiPosition) {
    return "record " + std::to_string(i_uiPosition);
}

// Sealed records are numbered from 0; a user counts from 1.
std::string Number(unsigned long long i_uiNumber) {
    return std::to_string(i_uiNumber + 1);
}

} // namespace

// Keeps the fault with the lowest position, whatever order faults are reported in; at equal
// positions the first one stays. Position 0 means no fault yet, so positions passed in must start
// at 1.
void C_SealSequence::Fault(std::uint64_t i_uiPosition, const std::string& i_sText) {
    if (m_uiFaultPosition == 0 || i_uiPosition < m_uiFaultPosition) {
        m_uiFaultPosition = i_uiPosition;
        m_sFault = i_sText;
    }
}

bool C_SealSequence::Seen(unsigned long long i_uiNumber) const {
    return i_uiNumber < m_vecSeen.size() && m_vecSeen[i_uiNumber];
}

// The first token that gets here fixes the trace id, be it a record or a closing seal; later ones
// are compared with it.
bool C_SealSequence::SameTrace(const VaultixTokenInfo& i_oInfo) {
    if (!m_bHaveTrace) {
        std::memcpy(m_aucTraceId, i_oInfo.aucTraceId, sizeof m_aucTraceId);
        m_bHaveTrace = true;
        return true;
    }
    return std::memcmp(m_aucTraceId, i_oInfo.aucTraceId, sizeof m_aucTraceId) == 0;
}

// True when the record counts towards the trace. The kind is checked before SameTrace, so that a
// closing seal in a record's place cannot fix the trace id.
bool C_SealSequence::Record(const VaultixTokenInfo& i_oInfo, std::uint64_t i_uiPosition) {
    // Set before any check, so a refused record moves it too; Finish names this place when the
    // closing seal is missing.
    m_uiLastPosition = i_uiPosition;
    const std::string sPlace = Place(i_uiPosition);
    if (i_oInfo.iKind == VAULTIX_CLOSING) {
        Fault(i_uiPosition, sPlace + " is a closing seal in the place of a record: added");
        return false;
    }
    if (!SameTrace(i_oInfo)) {
        Fault(i_uiPosition, sPlace + " belongs to another trace: added");
        return false;
    }
    // Unlike the other faults, this one does not return: the record is still marked and counted.
    if (m_bClosed) {
        Fault(i_uiPosition, sPlace + " stands after the closing seal: added");
    }
    const unsigned long long uiNumber = i_oInfo.uiNumber;
    // Returning here leaves m_uiNext alone, so a repeat does not also open a gap at the record
    // after it.
    if (Seen(uiNumber)) {
        Fault(i_uiPosition,
              sPlace + " repeats record " + Number(uiNumber) + " of the trace: duplicated");
        return false;
    }
    if (uiNumber < kMaxTracked) {
        // Places added between the old end and this number start as false, which lets Finish tell
        // a skipped record from a late one.
        if (uiNumber >= m_vecSeen.size()) {
            m_vecSeen.resize(uiNumber + 1);
        }
        m_vecSeen[uiNumber] = true;
    }
    ++m_uiDistinct;
    // Only the first break in the order is kept. Numbers 0, 1, 4 give position 3, expected 2,
    // found 4.
    if (uiNumber != m_uiNext && m_uiGapPosition == 0) {
        m_uiGapPosition = i_uiPosition;
        m_uiGapExpected = m_uiNext;
        m_uiGapFound = uiNumber;
    }
    // Continues from the number just met, so one skipped record does not put each later one out of
    // order.
    m_uiNext = uiNumber + 1;
    if (uiNumber > m_uiHighest) {
        m_uiHighest = uiNumber;
    }
    return true;
}

bool C_SealSequence::Closing(const VaultixTokenInfo& i_oInfo, std::uint64_t i_uiRecords) {
    // The closing seal's place is one past the last record.
    const std::uint64_t uiPosition = i_uiRecords + 1;
    if (i_oInfo.iKind != VAULTIX_CLOSING) {
        Fault(uiPosition, "the closing seal is a record: added");
        return false;
    }
    if (!SameTrace(i_oInfo)) {
        Fault(uiPosition, "the closing seal belongs to another trace: added");
        return false;
    }
    if (m_bClosed) {
        Fault(uiPosition, "the closing seal closes the trace a second time: duplicated");
        return false;
    }
    m_bClosed = true;
    // A closing seal's number is the count of sealed records, not an index.
    m_uiCount = i_oInfo.uiNumber;
    return true;
}

// Before the closing seal, the highest number stands in for the count: 0, 1, 4 should be 5
// records, 3 came, 2 are missing. The comparison keeps the unsigned difference from wrapping.
std::uint64_t C_SealSequence::Missing() const {
    const unsigned long long uiShould =
        m_bClosed ? m_uiCount : (m_uiDistinct > 0 ? m_uiHighest + 1 : 0);
    return uiShould > m_uiDistinct ? uiShould - m_uiDistinct : 0;
}

// Returns the earliest problem as text, or an empty string if there is none. Call it after the
// last record, since a gap can be judged only once late records have had their chance to arrive.
std::string C_SealSequence::Finish() const {
    if (!m_bHaveTrace) {
        return m_sFault;
    }
    std::uint64_t uiFirst = m_uiFaultPosition;
    std::string sFirst = m_sFault;
    // At equal positions the fault wins over the gap.
    if (m_uiGapPosition != 0 && (uiFirst == 0 || m_uiGapPosition < uiFirst)) {
        uiFirst = m_uiGapPosition;
        const std::string sPlace = Place(m_uiGapPosition);
        // Records skipped that never came are missing; anything else came out of its order.
        if (!Seen(m_uiGapExpected) && m_uiGapFound > m_uiGapExpected) {
            // The found number, counted from 0, equals the last missing one counted from 1:
            // expected 2, found 4 reads "record 3 to 4".
            sFirst = "record " + Number(m_uiGapExpected) +
                     (m_uiGapFound - m_uiGapExpected > 1 ? " to " + std::to_string(m_uiGapFound)
                                                         : std::string()) +
                     " of the trace missing before " + sPlace + ": missing";
        } else {
            sFirst = sPlace + " is record " + Number(m_uiGapFound) +
                     " of the trace, where record " + Number(m_uiGapExpected) +
                     " was expected: reordered";
        }
    }
    if (uiFirst != 0) {
        return sFirst;
    }
    if (!m_bClosed) {
        return "the trace is cut after " + Place(m_uiLastPosition) +
               ": its closing seal is missing";
    }
    // With no gap, the records came in unbroken order, so the missing ones are the last: 7 of 10
    // gives "records 8 to 10".
    if (m_uiDistinct < m_uiCount) {
        const std::string sCount = std::to_string(m_uiCount);
        return "the trace is cut: " +
               (m_uiDistinct + 1 == m_uiCount
                    ? "record " + sCount + " of its " + sCount + " sealed records is"
                    : "records " + std::to_string(m_uiDistinct + 1) + " to " + sCount + " of its " +
                          sCount + " sealed records are") +
               " missing at its end";
    }
    if (m_uiDistinct > m_uiCount) {
        return "the trace holds " + std::to_string(m_uiDistinct) +
               " sealed records, its closing seal counts " + std::to_string(m_uiCount) + ": added";
    }
    return std::string();
}

} // namespace traceseal
