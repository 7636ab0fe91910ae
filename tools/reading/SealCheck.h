// The check of a sealed trace's seal, reading the trace as XML reads it: its header records,
// each record's level, logger and text and its closing seal handed to the seal's verifier.
#pragma once

#include "SealVerifier.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tracectl {

class C_CipherKey;

/// Fed the bytes of a trace as they come (not its clear form): what XML does not see as a
/// record, a record moved into a comment say, is not a record to the seal either. Memory is
/// bounded by the largest token and the header records, whatever the records' size or depth.
class C_SealCheck {
public:
    explicit C_SealCheck(const C_CipherKey& i_oKey);
    ~C_SealCheck();
    C_SealCheck(const C_SealCheck&) = delete;
    C_SealCheck& operator=(const C_SealCheck&) = delete;

    void Feed(const char* i_pBytes, std::size_t i_uiLength);
    /// After the last byte: the verifier's answer, broken also when the trace is sealed and XML
    /// stops reading it before its end.
    traceseal::C_SealResult Finish();
    /// The records' marks, a letter per record in their order (a byte each, whatever the
    /// records' size): 's' the seal vouches for it, 'c' clear text, 'r' a token it rejects.
    const std::string& Marks() const;

    struct C_State;

private:
    std::unique_ptr<C_State> m_pState;
};

} // namespace tracectl
