// The sealed sequence of a trace's enciphered records: one trace identifier and a running number
// per trace, bound into every token, and a closing token with the count.
#include "bridges/TraceSeal.h"

#include "C_TraceManager.h"

#include "Vaultix.h"

#include <climits>

namespace tracemanager {

namespace {

// One sequence at a time, as one trace runs at a time; calls into the manager are made one at a
// time, so no lock guards it.
struct C_Sequence {
    bool m_bOpen = false;
    VaultixSeal m_oSeal{};
};

C_Sequence& Sequence() {
    static C_Sequence s_oSequence;
    return s_oSequence;
}

bool EncipherSealed(const std::string& i_sInput, const VaultixSeal& i_oSeal,
                    std::string& o_sToken) {
    if (i_sInput.size() > UINT_MAX) {
        return false;
    }
    unsigned char* pBuffer = nullptr;
    unsigned int uiLength = 0;
    const int iResult = encryptSealedBuffer(reinterpret_cast<const unsigned char*>(i_sInput.data()),
                                            static_cast<unsigned int>(i_sInput.size()), KEY,
                                            sizeof KEY, &i_oSeal, &pBuffer, &uiLength);
    if (iResult != 0 || pBuffer == nullptr) {
        return false;
    }
    o_sToken.assign(reinterpret_cast<const char*>(pBuffer), uiLength);
    clearEncryptBuffer(&pBuffer);
    return true;
}

} // namespace

bool SealTraceRecord(const std::string& i_sMessage, std::string& o_sToken) {
    C_Sequence& oSequence = Sequence();
    if (!oSequence.m_bOpen) {
        if (newVaultixTraceId(oSequence.m_oSeal.aucTraceId) != 0) {
            return false;
        }
        oSequence.m_oSeal.iKind = VAULTIX_RECORD;
        oSequence.m_oSeal.uiNumber = 0;
        oSequence.m_bOpen = true;
    }
    if (!EncipherSealed(i_sMessage, oSequence.m_oSeal, o_sToken)) {
        return false;
    }
    ++oSequence.m_oSeal.uiNumber;
    return true;
}

std::string CloseTraceSeal() {
    C_Sequence& oSequence = Sequence();
    if (!oSequence.m_bOpen) {
        return std::string();
    }
    oSequence.m_bOpen = false;
    VaultixSeal oClosing = oSequence.m_oSeal;
    oClosing.iKind = VAULTIX_CLOSING;
    std::string sToken;
    if (!EncipherSealed(std::string(), oClosing, sToken)) {
        return std::string();
    }
    return "<?vaultix-seal " + sToken + "?>";
}

} // namespace tracemanager
