// The check of a sealed trace: each token deciphered and proven with the level and logger the
// trace gives it, the header records digested as the library digested them, the sequence
// judged at the end.
#include "SealVerifier.h"

#include "SealSequence.h"
#include "bridges/SealBinding.h"

#include "Vaultix.h"

#include <climits>
#include <cstring>

namespace traceseal {

namespace {

// The levels the library writes records at: a record whose binding matches another of them was
// re-levelled.
const char* const kLevels[] = {"WARN", "INFO", "DEBUG"};

bool IsBlank(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\n' || i_cChar == '\r';
}

bool IsBase64Char(char i_cChar) {
    return (i_cChar >= 'A' && i_cChar <= 'Z') || (i_cChar >= 'a' && i_cChar <= 'z') ||
           (i_cChar >= '0' && i_cChar <= '9') || i_cChar == '+' || i_cChar == '/' || i_cChar == '=';
}

// The token a text is, blanks around it allowed: "VX", a version digit, ":" and base64. Any
// other text is clear text, even one that mentions a tag.
bool TokenOf(const std::string& i_sText, std::string& o_sToken) {
    std::size_t uiBegin = 0;
    std::size_t uiEnd = i_sText.size();
    while (uiBegin < uiEnd && IsBlank(i_sText[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsBlank(i_sText[uiEnd - 1])) {
        --uiEnd;
    }
    if (uiEnd - uiBegin < 5 || i_sText.compare(uiBegin, 2, "VX") != 0 ||
        i_sText[uiBegin + 2] < '0' || i_sText[uiBegin + 2] > '9' || i_sText[uiBegin + 3] != ':') {
        return false;
    }
    for (std::size_t uiPos = uiBegin + 4; uiPos < uiEnd; ++uiPos) {
        if (!IsBase64Char(i_sText[uiPos])) {
            return false;
        }
    }
    o_sToken = i_sText.substr(uiBegin, uiEnd - uiBegin);
    return true;
}

std::string Hex(const unsigned char* i_pBytes, std::size_t i_uiLength) {
    static const char kDigits[] = "0123456789abcdef";
    std::string sHex;
    for (std::size_t i = 0; i < i_uiLength; ++i) {
        sHex.push_back(kDigits[i_pBytes[i] >> 4]);
        sHex.push_back(kDigits[i_pBytes[i] & 15]);
    }
    return sHex;
}

bool Binds(const VaultixTokenInfo& i_oInfo, const std::string& i_sBound) {
    unsigned char aucBinding[VAULTIX_BINDING_LENGTH];
    return i_sBound.size() <= UINT_MAX &&
           vaultixBinding(reinterpret_cast<const unsigned char*>(i_sBound.data()),
                          static_cast<unsigned int>(i_sBound.size()), aucBinding) == 0 &&
           std::memcmp(aucBinding, i_oInfo.aucBinding, sizeof aucBinding) == 0;
}

} // namespace

struct C_SealVerifier::C_State {
    Key m_aKey{};
    unsigned char m_aucFingerprint[VAULTIX_FINGERPRINT_LENGTH] = {};
    tracemanager::C_HeaderDigest m_oHeader;
    C_SealSequence m_oSequence;
    std::uint64_t m_uiRecords = 0;
    std::uint64_t m_uiClear = 0;
    std::uint64_t m_uiSealed = 0; ///< records marked sealed
    bool m_bOlderForm = false;    ///< a "VX2:" record or closing seal came
    bool m_bNewerForm = false;    ///< a "VX3:" one came
    // The first token not sealed at all: a fault once the trace is sealed, while a trace of
    // unsealed tokens only (as earlier libraries wrote them) is simply not sealed.
    std::uint64_t m_uiUnsealedPosition = 0;
    std::string m_sUnsealed;

    /// Deciphers a token and proves its head; "" on success, else why not.
    std::string Open(const std::string& i_sToken, VaultixTokenInfo& o_oInfo, std::string& o_sPlain);
    /// Notes the form of a sealed token; a trace sealed in both forms is a fault.
    void NoteForm(const VaultixTokenInfo& i_oInfo, std::uint64_t i_uiPosition,
                  const std::string& i_sWhat);
};

std::string C_SealVerifier::C_State::Open(const std::string& i_sToken, VaultixTokenInfo& o_oInfo,
                                          std::string& o_sPlain) {
    const auto* pBytes = reinterpret_cast<const unsigned char*>(i_sToken.data());
    if (i_sToken.size() > UINT_MAX) {
        return "is damaged: its token is too long";
    }
    const auto uiLength = static_cast<unsigned int>(i_sToken.size());
    std::memset(&o_oInfo, 0, sizeof o_oInfo);
    if (inspectToken(pBytes, uiLength, &o_oInfo) != 0) {
        return "is damaged: its token is cut or altered";
    }
    if (o_oInfo.iVersion >= 2 &&
        std::memcmp(o_oInfo.aucFingerprint, m_aucFingerprint, sizeof m_aucFingerprint) != 0) {
        return "was enciphered with key " +
               Hex(o_oInfo.aucFingerprint, sizeof o_oInfo.aucFingerprint) + ", not with key " +
               Hex(m_aucFingerprint, sizeof m_aucFingerprint);
    }
    unsigned char* pPlain = nullptr;
    unsigned int uiPlain = 0;
    const int iResult = decryptBuffer(pBytes, uiLength, m_aKey.data(), 32, &pPlain, &uiPlain);
    if (iResult != 0) {
        if (isVaultixOpen() == 0) {
            return "cannot be read: the cipher library is not open";
        }
        return o_oInfo.iVersion >= 2 ? "is damaged: it names the key but does not decipher with it"
                                     : "does not decipher: enciphered with another key, or "
                                       "damaged";
    }
    o_sPlain.assign(reinterpret_cast<const char*>(pPlain), uiPlain);
    clearDecryptBuffer(&pPlain);
    return std::string();
}

void C_SealVerifier::C_State::NoteForm(const VaultixTokenInfo& i_oInfo, std::uint64_t i_uiPosition,
                                       const std::string& i_sWhat) {
    bool& bThis = i_oInfo.iVersion == 3 ? m_bNewerForm : m_bOlderForm;
    const bool bOther = i_oInfo.iVersion == 3 ? m_bOlderForm : m_bNewerForm;
    bThis = true;
    if (bOther) {
        // The library seals a whole trace in one form: a token of the other form came from
        // elsewhere.
        m_oSequence.Fault(i_uiPosition,
                          i_sWhat + " is sealed in another form than the trace's others: added");
    }
}

C_SealVerifier::C_SealVerifier(const Key& i_aKey) : m_pState(std::make_unique<C_State>()) {
    m_pState->m_aKey = i_aKey;
    vaultixKeyFingerprint(i_aKey.data(), 32, m_pState->m_aucFingerprint);
}

C_SealVerifier::~C_SealVerifier() = default;

void C_SealVerifier::HeaderRecord(const std::string& i_sMarkup) {
    m_pState->m_oHeader.Add(i_sMarkup);
}

C_RecordVerdict C_SealVerifier::Record(const std::string& i_sLevel, const std::string& i_sLogger,
                                       const std::string& i_sText) {
    C_State& oState = *m_pState;
    const std::uint64_t uiPosition = ++oState.m_uiRecords;
    const std::string sPlace = "record " + std::to_string(uiPosition);
    C_RecordVerdict oVerdict;
    std::string sToken;
    if (!TokenOf(i_sText, sToken)) {
        ++oState.m_uiClear;
        oVerdict.m_sText = i_sText;
        return oVerdict;
    }
    oVerdict.m_eMark = E_RecordMark::kRejected;
    oVerdict.m_sText = sToken;
    VaultixTokenInfo oInfo;
    std::string sPlain;
    const std::string sFault = oState.Open(sToken, oInfo, sPlain);
    if (!sFault.empty()) {
        oVerdict.m_sFault = sPlace + " " + sFault;
        oState.m_oSequence.Fault(uiPosition, oVerdict.m_sFault);
        return oVerdict;
    }
    oVerdict.m_sText = sPlain;
    if (oInfo.iVersion < 2 || oInfo.iKind == VAULTIX_FREE) {
        oVerdict.m_sFault = sPlace + " is not sealed into this trace: added";
        if (oState.m_uiUnsealedPosition == 0) {
            oState.m_uiUnsealedPosition = uiPosition;
            oState.m_sUnsealed = oVerdict.m_sFault;
        }
        return oVerdict;
    }
    oState.NoteForm(oInfo, uiPosition, sPlace);
    if (!oState.m_oSequence.Record(oInfo, uiPosition)) {
        oVerdict.m_sFault = sPlace + " is not where the seal puts it";
        return oVerdict;
    }
    // A record given another level or logger keeps its place in the sequence, so it is not
    // missing as well: it is there, and the seal does not vouch for it.
    // A layout that writes neither level nor logger (a pattern of the message alone) shows
    // nothing the binding could be checked against, and nothing that could be forged.
    const bool bShowsBinding = !i_sLevel.empty() || !i_sLogger.empty();
    if (oInfo.iVersion == 3 && bShowsBinding &&
        !Binds(oInfo, tracemanager::RecordBinding(i_sLevel, i_sLogger))) {
        oVerdict.m_sFault = sPlace + " was sealed with another level or logger than " + i_sLevel +
                            " " + i_sLogger + ": changed";
        for (const char* sLevel : kLevels) {
            if (Binds(oInfo, tracemanager::RecordBinding(sLevel, i_sLogger))) {
                oVerdict.m_sFault = sPlace;
                oVerdict.m_sFault += " was sealed at level ";
                oVerdict.m_sFault += sLevel;
                oVerdict.m_sFault += ", the trace gives " + i_sLevel + ": changed";
            }
        }
        oState.m_oSequence.Fault(uiPosition, oVerdict.m_sFault);
        return oVerdict;
    }
    ++oState.m_uiSealed;
    oVerdict.m_eMark = E_RecordMark::kSealed;
    return oVerdict;
}

void C_SealVerifier::Closing(const std::string& i_sToken) {
    C_State& oState = *m_pState;
    const std::uint64_t uiPosition = oState.m_uiRecords + 1;
    std::string sToken;
    VaultixTokenInfo oInfo;
    std::string sPlain;
    const std::string sFault =
        TokenOf(i_sToken, sToken) ? oState.Open(sToken, oInfo, sPlain) : "is not a token";
    if (!sFault.empty()) {
        oState.m_oSequence.Fault(uiPosition, "the closing seal " + sFault);
        return;
    }
    if (oInfo.iVersion < 2) {
        oState.m_oSequence.Fault(uiPosition, "the closing seal is not sealed into a trace: added");
        return;
    }
    oState.NoteForm(oInfo, uiPosition, "the closing seal");
    if (!oState.m_oSequence.Closing(oInfo, oState.m_uiRecords)) {
        return;
    }
    if (oInfo.iVersion == 3 && !Binds(oInfo, oState.m_oHeader.Finish())) {
        oState.m_oSequence.Fault(uiPosition,
                                 "the header records are not the ones the trace was sealed with "
                                 "(a changed header, or the records and seal of another trace): "
                                 "changed");
    }
}

C_SealResult C_SealVerifier::Finish() {
    C_State& oState = *m_pState;
    if (oState.m_uiUnsealedPosition != 0 && oState.m_oSequence.Sealed()) {
        oState.m_oSequence.Fault(oState.m_uiUnsealedPosition, oState.m_sUnsealed);
    }
    C_SealResult oResult;
    oResult.m_oCounts.m_uiSealed = oState.m_uiSealed;
    oResult.m_oCounts.m_uiClear = oState.m_uiClear;
    oResult.m_oCounts.m_uiMissing = oState.m_oSequence.Missing();
    const std::string sFault = oState.m_oSequence.Finish();
    const std::string sClear =
        oState.m_uiClear == 0
            ? std::string()
            : "; " + std::to_string(oState.m_uiClear) +
                  (oState.m_uiClear == 1 ? " clear record, which the seal does not vouch for"
                                         : " clear records, which the seal does not vouch for");
    if (!sFault.empty()) {
        oResult.m_eStatus = E_SealStatus::kBroken;
        oResult.m_sMessage = "the seal is broken: " + sFault + sClear;
    } else if (!oState.m_oSequence.Sealed()) {
        oResult.m_eStatus = E_SealStatus::kNotSealed;
        oResult.m_sMessage = "the trace is not sealed" + sClear;
    } else if (oState.m_bOlderForm) {
        oResult.m_eStatus = E_SealStatus::kOlderForm;
        oResult.m_sMessage = "the seal is whole in its older form (VX2:), which covers neither the "
                             "header records nor each record's level and logger: " +
                             std::to_string(oResult.m_oCounts.m_uiSealed) + " sealed records" +
                             sClear;
    } else {
        oResult.m_eStatus = E_SealStatus::kIntact;
        oResult.m_sMessage =
            "the seal is whole: " + std::to_string(oResult.m_oCounts.m_uiSealed) +
            " sealed records, the header records and each record's level and logger as written" +
            sClear;
    }
    return oResult;
}

} // namespace traceseal
