// The check of a sealed trace as a reader meets it: fed the header records, then each record,
// then the closing seal, it says which records the seal vouches for and whether the seal holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace traceseal {

enum class E_SealStatus {
    kNotSealed, ///< no sealed record and no closing seal: a clear trace
    kIntact,    ///< every sealed record once, in order, none missing; header, levels and loggers as
                ///< written
    kOlderForm, ///< as kIntact, but sealed in the older form ("VX2:"), which covers neither the
                ///< header records nor each record's level and logger
    kBroken     ///< m_sMessage names the first fault
};

enum class E_RecordMark {
    kSealed,  ///< a token of the trace's seal, proven with the level and logger given
    kClear,   ///< clear text: a trace may mix clear and sealed records, the seal vouches for none
    kRejected ///< a token the seal does not vouch for: damaged, of another key or trace, not
              ///< sealed at all, or given another level or logger than it was sealed with
};

struct C_SealCounts {
    std::uint64_t m_uiSealed = 0;  ///< distinct records the seal vouches for
    std::uint64_t m_uiClear = 0;   ///< clear records
    std::uint64_t m_uiMissing = 0; ///< sealed records the trace should hold and does not
};

struct C_SealResult {
    E_SealStatus m_eStatus = E_SealStatus::kNotSealed;
    std::string m_sMessage; ///< one line for a user, whatever the status
    C_SealCounts m_oCounts;
};

struct C_RecordVerdict {
    E_RecordMark m_eMark = E_RecordMark::kClear;
    std::string m_sText;  ///< the clear text: deciphered, or as given; the token when it failed
    std::string m_sFault; ///< why a token is rejected, "" otherwise
};

/// Needs the cipher library open (openVaultix); reads nothing but what it is fed, and keeps a
/// few bytes per record number, whatever the size of the records.
class C_SealVerifier {
public:
    using Key = std::array<unsigned char, 32>;

    explicit C_SealVerifier(const Key& i_aKey);
    ~C_SealVerifier();
    C_SealVerifier(const C_SealVerifier&) = delete;
    C_SealVerifier& operator=(const C_SealVerifier&) = delete;

    /// A header record, in order: its markup as the trace holds it (for log4cxx's XMLLayout, the
    /// text of its message).
    void HeaderRecord(const std::string& i_sMarkup);
    /// A record, in order: its level and logger as the trace gives them and its text, a token
    /// ("VX1:", "VX2:", "VX3:" and base64, blanks around it allowed) or clear text.
    C_RecordVerdict Record(const std::string& i_sLevel, const std::string& i_sLogger,
                           const std::string& i_sText);
    /// The token of the closing seal, <?vaultix-seal TOKEN?>.
    void Closing(const std::string& i_sToken);
    /// After the whole trace.
    C_SealResult Finish();

private:
    struct C_State;
    std::unique_ptr<C_State> m_pState;
};

} // namespace traceseal
