// Each record of a live trace deciphered on its own as it comes, with the key of the key rule.
#pragma once

#include "CipherKey.h"
#include "FollowLog.h"
#include "ReadResult.h"

#include <functional>
#include <memory>
#include <string>

namespace tracectl {

class C_CipherSession;

/// Deciphers the records of the running trace one at a time: a live log file holds records and
/// never the trace's closing seal, so each record stands alone and a token that fails leaves
/// the records after it readable. The seal is not checked here: it belongs to the finished
/// trace (`decipher`, `view --decipher`).
class C_LiveDecipher {
public:
    explicit C_LiveDecipher(const C_CipherKey& i_oKey);
    ~C_LiveDecipher();
    C_LiveDecipher(const C_LiveDecipher&) = delete;
    C_LiveDecipher& operator=(const C_LiveDecipher&) = delete;

    /// Opens the cipher library; false when it cannot be.
    bool Open();

    /// Puts an enciphered record in clear in place. kOk for a record in clear, or one that was
    /// never enciphered; kForeignKey or kDamaged (the record left as it came) with o_sMessage,
    /// which names the record by its time ("a record of the running trace" without one).
    ReadStatus Decipher(FollowedRecord& io_oRecord, std::string& o_sMessage);

private:
    const C_CipherKey& m_oKey;
    std::unique_ptr<C_CipherSession> m_pSession;
};

/// A listener in front of another one that hands each record over in clear.
class C_DecipheringListener : public FollowListener {
public:
    enum class E_Answer {
        kHandOver, ///< the record goes on as it came
        kLeaveOut, ///< the record does not go on; the next ones do
        kStop,     ///< nothing more goes on: Stopped() answers true
    };
    /// Told of a record that did not decipher (left as it came) with kForeignKey or kDamaged
    /// and the message.
    using Fault = std::function<E_Answer(const FollowedRecord&, ReadStatus, const std::string&)>;

    C_DecipheringListener(FollowListener& io_oNext, Fault i_fnFault);

    /// Takes the key of the key rule (ChooseKey) and opens the cipher library. False with
    /// o_sError and the exit code: a key file that cannot be used is a usage error.
    bool Start(const std::string& i_sKeyFile, std::string& o_sError, int& o_iExit);

    bool Stopped() const { return m_bStopped; }

    void TraceStarted() override {
        if (!m_bStopped) {
            m_oNext.TraceStarted();
        }
    }
    void Record(const FollowedRecord& i_oRecord) override;
    void TraceEnded(const std::string& i_sFinishedFile) override {
        if (!m_bStopped) {
            m_oNext.TraceEnded(i_sFinishedFile);
        }
    }
    void Idle() override { m_oNext.Idle(); }

private:
    FollowListener& m_oNext;
    Fault m_fnFault;
    C_CipherKey m_oKey;
    C_LiveDecipher m_oDecipher{m_oKey};
    bool m_bStopped = false;
};

/// follow's answer to a record that did not decipher, each said on standard error: a token of
/// another key ends following (io_iExit kExitForeignKey, the record not printed); a damaged one
/// is printed as it came and following goes on (io_iExit kExitDamaged, unless already set).
C_DecipheringListener::Fault FollowFault(int& io_iExit);

} // namespace tracectl
