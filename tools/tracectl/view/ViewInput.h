// The trace `tracectl view` reads: a file or standard input, deciphered on the way with
// --decipher.
#pragma once

#include "TraceStream.h"

#include <memory>
#include <string>

namespace tracectl {

struct ViewOptions;

class C_ViewInput {
public:
    C_ViewInput();
    ~C_ViewInput();
    C_ViewInput(const C_ViewInput&) = delete;
    C_ViewInput& operator=(const C_ViewInput&) = delete;

    /// Opens the trace of i_oOptions, for Source() or, with i_bWholeFile, for Path(). False,
    /// with the exit code and the message, when it cannot be read, the key cannot be used or
    /// (for a whole file) it does not decipher.
    bool Open(const ViewOptions& i_oOptions, bool i_bWholeFile, int& o_iCode,
              std::string& o_sError);

    /// The trace's bytes, in clear with --decipher: deciphered as they are read, so that the
    /// clear trace is never held whole nor written anywhere.
    C_ByteSource& Source();
    /// A file that holds the trace (in clear with --decipher).
    const std::string& Path() const;

    /// The reading is over: the progress line is cleared.
    void Done();

    /// Once read, with --decipher: decipher's exit code (kExitOk, or kExitForeignKey,
    /// kExitDamaged, kExitSealBroken, kExitFailed) and its message, naming the first record
    /// concerned ("" when all is well). Without --decipher: kExitOk and "".
    int DecipherCode() const;
    std::string DecipherMessage() const;
    /// Once read, with --decipher, of a sealed trace: what the seal says of each record
    /// (C_StreamDecipherer::SealMarks); "" otherwise.
    std::string SealMarks() const;

private:
    struct C_State;
    std::unique_ptr<C_State> m_pState;
};

} // namespace tracectl
