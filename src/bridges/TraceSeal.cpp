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
// The binding of a record's level and logger, kept for the last pair: a trace writes most of
// its records with a few loggers, so the digest is seldom made again.
struct C_RecordBinding {
    bool m_bValid = false;
    std::string m_sLevel;
    std::string m_sLogger;
    unsigned char m_aucBinding[VAULTIX_BINDING_LENGTH] = {};
};

struct C_Sequence {
    bool m_bOpen = false;
    VaultixSeal m_oSeal{};
    std::unique_ptr<C_HeaderDigest> m_pHeader = std::make_unique<C_HeaderDigest>();
    C_RecordBinding m_oLastBinding;
};

C_Sequence& Sequence() {
    static C_Sequence s_oSequence;
    return s_oSequence;
}

bool Bind(const std::string& i_sBound, unsigned char* o_pBinding) {
    return i_sBound.size() <= UINT_MAX &&
           vaultixBinding(reinterpret_cast<const unsigned char*>(i_sBound.data()),
                          static_cast<unsigned int>(i_sBound.size()), o_pBinding) == 0;
}

bool EncipherBound(const std::string& i_sInput, const VaultixSeal& i_oSeal,
                   const unsigned char* i_pBinding, std::string& o_sToken) {
    if (i_sInput.size() > UINT_MAX) {
        return false;
    }
    unsigned char* pBuffer = nullptr;
    unsigned int uiLength = 0;
    const int iResult = encryptBoundBuffer(reinterpret_cast<const unsigned char*>(i_sInput.data()),
                                           static_cast<unsigned int>(i_sInput.size()), KEY,
                                           sizeof KEY, &i_oSeal, i_pBinding, &pBuffer, &uiLength);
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
    C_RecordBinding& oBinding = oSequence.m_oLastBinding;
    if (!oBinding.m_bValid || oBinding.m_sLevel != i_sLevel || oBinding.m_sLogger != i_sLogger) {
        oBinding.m_bValid = Bind(RecordBinding(i_sLevel, i_sLogger), oBinding.m_aucBinding);
        if (!oBinding.m_bValid) {
            return false;
        }
        oBinding.m_sLevel = i_sLevel;
        oBinding.m_sLogger = i_sLogger;
    }
    if (!EncipherBound(i_sMessage, oSequence.m_oSeal, oBinding.m_aucBinding, o_sToken)) {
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
    unsigned char aucBinding[VAULTIX_BINDING_LENGTH];
    if (!Bind(sHeader, aucBinding) || !EncipherBound(std::string(), oClosing, aucBinding, sToken)) {
        return std::string();
    }
    return "<?vaultix-seal " + sToken + "?>";
}

} // namespace tracemanager
