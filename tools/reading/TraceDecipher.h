// Deciphering a trace as a stream: tokens back into clear, each record well-formed, the sealed
// sequence checked.
#pragma once

#include "ReadResult.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tracectl {

class C_ByteCounter;
class C_CipherKey;
class C_Decipherer;

/// Where the clear trace goes as it is deciphered.
class C_ClearOutput {
public:
    virtual ~C_ClearOutput() = default;
    /// False when the bytes cannot be written (errno tells why).
    virtual bool Write(const char* i_pBytes, std::size_t i_uiLength) = 0;
};

/// The clear trace gathered in memory, for a reader that takes it piece by piece.
class C_ClearString : public C_ClearOutput {
public:
    bool Write(const char* i_pBytes, std::size_t i_uiLength) override {
        m_sText.append(i_pBytes, i_uiLength);
        return true;
    }
    std::string m_sText;
};

/// Deciphers a trace handed over in pieces of any size, writing the clear trace to its output
/// as it goes: memory is bounded by the largest token (16 MiB) and a byte per record (the seal's
/// marks), whatever the records' size. The cipher library must be open (C_CipherSession).
class C_StreamDecipherer {
public:
    C_StreamDecipherer(C_ClearOutput& io_oOut, const C_CipherKey& i_oKey);
    ~C_StreamDecipherer();
    C_StreamDecipherer(const C_StreamDecipherer&) = delete;
    C_StreamDecipherer& operator=(const C_StreamDecipherer&) = delete;

    /// The next bytes of the trace. False once a record failed or the output failed; the clear
    /// text before that record is written out, and nothing after it.
    bool Feed(const char* i_pBytes, std::size_t i_uiLength);
    /// After the last byte: checks the sealed sequence. False as for Feed.
    bool Finish();
    /// kOk, kForeignKey (a token names another key), kDamaged (a token does not decipher, or is
    /// of a version this reader does not know), kSealBroken (after Finish), or kFailed (a token
    /// longer than 16 MiB, the output failed).
    ReadStatus Status() const;
    /// What happened, naming the first record concerned by its place in the file and its line;
    /// for ReadStatus::kOk, a note on records carried as <Unparsed>, or "".
    std::string Message() const;
    /// After Finish, for a sealed trace: a letter per record, in order, for what the seal says
    /// of it: 's' it vouches for it, 'c' clear text it does not vouch for, 'r' a token it
    /// rejects. "" when the trace is not sealed.
    std::string SealMarks() const;

private:
    std::unique_ptr<C_Decipherer> m_pDecipherer;
};

/// Opens the cipher library and closes it again only when it was closed before: a caller that
/// opened it keeps it open.
class C_CipherSession {
public:
    C_CipherSession();
    ~C_CipherSession();
    C_CipherSession(const C_CipherSession&) = delete;
    C_CipherSession& operator=(const C_CipherSession&) = delete;
    bool Open();

private:
    bool m_bClose;
};

/// The path names a regular file; else o_sError says why (a device or pipe may never end).
bool IsRegularFile(const std::string& i_sPath, std::string& o_sError);

/// The file is an envelope made by encipher (which the cipher library reads whole).
bool IsEnvelopeFile(const std::string& i_sPath);

/// Deciphers the trace i_sIn ('-': standard input) into i_sOut with i_oKey, reading and writing
/// as a stream (an envelope made by encipher is read whole). A record whose clear text is not
/// well-formed is written as "<Unparsed>escaped text</Unparsed>", or
/// "<Unparsed encoding="base64">...</Unparsed>" when XML cannot carry its bytes. i_sOut goes
/// through C_OutputWriter: a regular file is replaced whole once the trace deciphered (a failure
/// leaves no partial file), a device or FIFO is written into. The answer's message names the
/// first record concerned by its place in the file and its line. io_pProgress, when given,
/// counts the bytes read.
ReadResult DecipherTrace(const std::string& i_sIn, const std::string& i_sOut,
                         const C_CipherKey& i_oKey, C_ByteCounter* io_pProgress = nullptr);

} // namespace tracectl
