// The sealed sequence of a trace's enciphered records: one trace identifier and a running number
// per trace, bound into every token with the record's level and logger, and a closing token with
// the count, bound to the trace's header records.
#include "bridges/TraceSeal.h"

#include "C_TraceManager.h"
#include "bridges/SealBinding.h"

#include "Vaultix.h"

#include <climits>
#include <memory>

namespace tracemanager {

namespace {

// One sequence at a time, as one trace runs at a time; calls into the manager are made one at a
// time, so no lock guards it.
struct C_Sequence {
    bool m_bOpen = false;
    VaultixSeal m_oSeal{};
    std::unique_ptr<C_HeaderDigest> m_pHeader = std::make_unique<C_HeaderDigest>();
};

C_Sequence& Sequence() {
    static C_Sequence s_oSequence;
    return s_oSequence;
}

bool EncipherBound(const std::string& i_sInput, const VaultixSeal& i_oSeal,
                   const std::string& i_sBound, std::string& o_sToken) {
    if (i_sInput.size() > UINT_MAX || i_sBound.size() > UINT_MAX) {
        return false;
    }
    unsigned char* pBuffer = nullptr;
    unsigned int uiLength = 0;
    const int iResult =
        encryptBoundBuffer(reinterpret_cast<const unsigned char*>(i_sInput.data()),
                           static_cast<unsigned int>(i_sInput.size()), KEY, sizeof KEY, &i_oSeal,
                           reinterpret_cast<const unsigned char*>(i_sBound.data()),
                           static_cast<unsigned int>(i_sBound.size()), &pBuffer, &uiLength);
    if (iResult != 0 || pBuffer == nullptr) {
        return false;
    }
    o_sToken.assign(reinterpret_cast<const char*>(pBuffer), uiLength);
    clearEncryptBuffer(&pBuffer);
    return true;
}

} // namespace

void StartTraceSeal() {
    C_Sequence& oSequence = Sequence();
    oSequence.m_bOpen = false;
    oSequence.m_pHeader = std::make_unique<C_HeaderDigest>();
}

void SealHeaderRecord(const std::string& i_sMarkup) {
    Sequence().m_pHeader->Add(i_sMarkup);
}

bool SealTraceRecord(const std::string& i_sLevel, const std::string& i_sLogger,
                     const std::string& i_sMessage, std::string& o_sToken) {
    C_Sequence& oSequence = Sequence();
    if (!oSequence.m_bOpen) {
        if (newVaultixTraceId(oSequence.m_oSeal.aucTraceId) != 0) {
            return false;
        }
        oSequence.m_oSeal.iKind = VAULTIX_RECORD;
        oSequence.m_oSeal.uiNumber = 0;
        oSequence.m_bOpen = true;
    }
    if (!EncipherBound(i_sMessage, oSequence.m_oSeal, RecordBinding(i_sLevel, i_sLogger),
                       o_sToken)) {
        return false;
    }
    ++oSequence.m_oSeal.uiNumber;
    return true;
}

std::string CloseTraceSeal() {
    C_Sequence& oSequence = Sequence();
    const std::string sHeader = oSequence.m_pHeader->Finish();
    oSequence.m_pHeader = std::make_unique<C_HeaderDigest>();
    if (!oSequence.m_bOpen) {
        return std::string();
    }
    oSequence.m_bOpen = false;
    VaultixSeal oClosing = oSequence.m_oSeal;
    oClosing.iKind = VAULTIX_CLOSING;
    std::string sToken;
    if (!EncipherBound(std::string(), oClosing, sHeader, sToken)) {
        return std::string();
    }
    return "<?vaultix-seal " + sToken + "?>";
}

} // namespace tracemanager
