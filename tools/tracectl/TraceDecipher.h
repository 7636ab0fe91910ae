// Deciphering a trace as a stream: tokens back into clear, each record well-formed, the sealed
// sequence checked.
#pragma once

#include <string>

namespace tracectl {

class C_CipherKey;

/// Exit codes of deciphering, beside kExitOk, kExitFailed and kExitUsage of Commands.h.
/// A record was enciphered with another key than the one given; nothing is written.
constexpr int kExitForeignKey = 3;
/// A record's token does not decipher (damaged, or a first-version token of another key);
/// nothing is written.
constexpr int kExitDamaged = 4;
/// Every record deciphered and the clear trace is written, but the sealed sequence is broken:
/// records reordered, repeated, missing or added, or the trace cut short.
constexpr int kExitSealBroken = 5;

/// The path names a regular file; else o_sError says why (a device or pipe may never end).
bool IsRegularFile(const std::string& i_sPath, std::string& o_sError);

/// Deciphers the trace i_sIn into i_sOut with i_oKey, reading and writing as a stream (an
/// envelope made by encipher is read whole). A record whose clear text is not well-formed is
/// written as "<Unparsed>escaped text</Unparsed>", or "<Unparsed encoding="base64">...</Unparsed>"
/// when XML cannot carry its bytes. The output is written to a private file (mode 0600) beside
/// i_sOut and renamed into place, so a failure leaves no partial i_sOut. Answers kExitOk or one
/// of the codes above (kExitFailed for a file that cannot be read or written); o_sMessage then
/// says what happened, naming the first record concerned by its place in the file and its line.
int DecipherTrace(const std::string& i_sIn, const std::string& i_sOut, const C_CipherKey& i_oKey,
                  std::string& o_sMessage);

} // namespace tracectl
