// The sealed sequence of a trace's enciphered records.
#pragma once

#include <string>

namespace tracemanager {

/// Enciphers one trace message as the next record of the running trace's sealed sequence; the
/// first one starts a sequence with a new random trace identifier. On failure o_sToken is left
/// as it was and no number is used up.
bool SealTraceRecord(const std::string& i_sMessage, std::string& o_sToken);

/// Closes the running sequence: the processing instruction that ends the finished trace,
/// "<?vaultix-seal TOKEN?>" with a closing token that holds the count of records, or "" when no
/// record was sealed since the last close (or the closing token cannot be made). The next
/// sealed record starts a new sequence.
std::string CloseTraceSeal();

} // namespace tracemanager
