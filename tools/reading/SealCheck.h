// The check of a sealed trace's sequence: every record once, in order, of one trace, up to the
// count its closing seal gives.
#pragma once

#include "Vaultix.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tracectl {

class C_SealCheck {
public:
    /// The next enciphered record of the file (whatever its version or kind), once it
    /// deciphered, so that its head is proven; i_uiLine is its line in the file.
    void Record(const VaultixTokenInfo& i_oInfo, std::size_t i_uiLine);
    /// A closing seal, once it deciphered.
    void Closing(const VaultixTokenInfo& i_oInfo, std::size_t i_uiLine);
    /// After the whole file: "" when the sequence is whole or the trace is not sealed, else the
    /// first fault, naming the first record concerned.
    std::string Finish() const;

private:
    struct C_Fault {
        std::size_t m_uiPosition = 0; ///< 0: none
        std::string m_sText;
    };
    /// Keeps the fault of the earliest record.
    void Note(std::size_t i_uiPosition, const std::string& i_sText);
    bool Seen(unsigned long long i_uiNumber) const;
    bool SameTrace(const VaultixTokenInfo& i_oInfo);

    std::size_t m_uiPosition = 0; ///< enciphered records of the file so far
    bool m_bHaveTrace = false;
    unsigned char m_aucTraceId[VAULTIX_TRACE_ID_LENGTH] = {};
    unsigned long long m_uiNext = 0; ///< the number the next record should carry
    std::vector<bool> m_vecSeen;     ///< by record number, up to a bound
    std::size_t m_uiSealed = 0;      ///< distinct sealed records
    std::size_t m_uiLastLine = 0;
    C_Fault m_oFault;
    C_Fault m_oUnsealed; ///< the first record not sealed at all, a fault once the trace is sealed
    // The first place where the numbers jump: reordered or missing records, decided at the end.
    std::size_t m_uiGapPosition = 0;
    std::size_t m_uiGapLine = 0;
    unsigned long long m_uiGapExpected = 0;
    unsigned long long m_uiGapFound = 0;
    bool m_bClosed = false;
    unsigned long long m_uiCount = 0; ///< records the closing seal counts
    std::size_t m_uiClosingLine = 0;
};

} // namespace tracectl
