// The sealed sequence of a trace's enciphered records.
#pragma once

#include <string>

namespace tracemanager {

/// Starts the seal of a new trace: what an earlier trace left unclosed is dropped, and no header
/// record is digested yet.
void StartTraceSeal();

/// A header record written into the running trace, digested so that the closing token covers
/// it (SealBinding.h).
void SealHeaderRecord(const std::string& i_sMarkup);

/// Enciphers one trace message as the next record of the running trace's sealed sequence, bound
/// to the level name and logger it is written with ("VX3:" tokens); the first one starts a
/// sequence with a new random trace identifier. On failure o_sToken is left as it was and no
/// number is used up.
bool SealTraceRecord(const std::string& i_sLevel, const std::string& i_sLogger,
                     const std::string& i_sMessage, std::string& o_sToken);

/// Closes the running sequence: the processing instruction that ends the finished trace,
/// "<?vaultix-seal TOKEN?>" with a closing token that holds the count of records and is bound to
/// the digest of the header records written since StartTraceSeal, or "" when no record was
/// sealed since the last close (or the closing token cannot be made). The next sealed record
/// starts a new sequence.
std::string CloseTraceSeal();

} // namespace tracemanager
