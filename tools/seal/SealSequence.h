// The order and count of a sealed trace's records, from their proven heads: every record once,
// in order, of one trace, up to the count its closing seal gives.
#pragma once

#include "Vaultix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace traceseal {

class C_SealSequence {
public:
    /// The record at i_uiPosition (1 for the first record fed) is a sealed record of this head.
    /// False when it cannot be one of the trace's (another trace, a repeat, a closing token);
    /// the fault is kept.
    bool Record(const VaultixTokenInfo& i_oInfo, std::uint64_t i_uiPosition);
    /// The closing seal, after i_uiRecords records. False when it cannot close this trace.
    bool Closing(const VaultixTokenInfo& i_oInfo, std::uint64_t i_uiRecords);
    /// A fault found elsewhere at i_uiPosition; the earliest fault is the one told.
    void Fault(std::uint64_t i_uiPosition, const std::string& i_sText);

    /// A sealed record or a closing seal came.
    bool Sealed() const { return m_bHaveTrace; }
    /// Sealed records the trace should hold and does not.
    std::uint64_t Missing() const;
    /// After the whole trace: "" when the sequence is whole (or nothing was sealed), else the
    /// first fault.
    std::string Finish() const;

private:
    bool Seen(unsigned long long i_uiNumber) const;
    bool SameTrace(const VaultixTokenInfo& i_oInfo);

    bool m_bHaveTrace = false;
    unsigned char m_aucTraceId[VAULTIX_TRACE_ID_LENGTH] = {};
    unsigned long long m_uiNext = 0; ///< the number the next record should carry
    unsigned long long m_uiHighest = 0;
    std::vector<bool> m_vecSeen; ///< by record number, up to a bound
    std::uint64_t m_uiDistinct = 0;
    std::uint64_t m_uiLastPosition = 0;
    std::uint64_t m_uiFaultPosition = 0; ///< 0: no fault
    std::string m_sFault;
    // The first place where the numbers jump: reordered or missing records, told at the end.
    std::uint64_t m_uiGapPosition = 0;
    unsigned long long m_uiGapExpected = 0;
    unsigned long long m_uiGapFound = 0;
    bool m_bClosed = false;
    unsigned long long m_uiCount = 0; ///< records the closing seal counts
};

} // namespace traceseal
