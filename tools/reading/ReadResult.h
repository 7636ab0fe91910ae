// What a reading of a trace comes to: a status and the message that explains it. The library
// answers these; the command line turns them into exit codes.
#pragma once

#include <string>

namespace tracectl {

enum class ReadStatus {
    kOk,         ///< read whole (and deciphered, where it was asked)
    kNoInput,    ///< the input is missing or cannot be read
    kFailed,     ///< anything else went wrong: an output not written, the cipher library closed
    kMalformed,  ///< the input is not a trace: not well-formed, or refused (it declares entities)
    kForeignKey, ///< a token names another key than the one given; nothing after it is read
    kDamaged,    ///< a token does not decipher, or is of a version this reader does not know
    kSealBroken, ///< every record deciphered, but the sealed sequence is broken
};

struct ReadResult {
    ReadStatus m_eStatus = ReadStatus::kOk;
    /// Why, naming the file and the first record concerned; for kOk a note or "".
    std::string m_sMessage;

    explicit operator bool() const { return m_eStatus == ReadStatus::kOk; }
};

} // namespace tracectl
