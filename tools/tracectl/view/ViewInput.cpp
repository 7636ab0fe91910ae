// The trace `tracectl view` reads. With --decipher the file's bytes go through the streaming
// decipherer into the viewer's reader; only an envelope (which the cipher library reads whole)
// and --xsl (which needs the whole trace anyway) go through a private temporary file.
#include "ViewInput.h"

#include "CipherKey.h"
#include "DecipherSource.h"
#include "StandardStreams.h"
#include "TemporaryFiles.h"
#include "TraceDecipher.h"
#include "ViewCommand.h"
#include "common/ByteProgress.h"
#include "common/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tracectl {

// Opens the trace and gives its bytes to the viewer, in clear when deciphering is asked for.
// Open() picks a route: the file alone, the file read through a C_DecipherSource, or a clear
// temporary copy that DecipherWhole makes and m_sPath then names. Source() or Path() gives the end
// of that route, and DecipherCode() and DecipherMessage() answer from the streaming decipherer if
// there is one, else from what DecipherWhole kept. C_State owns it all: its destructor closes the
// descriptor, unless it is standard input, and removes the clear copy.
struct C_ViewInput::C_State {
    ~C_State() {
        if (m_iFile >= 0 && m_iFile != STDIN_FILENO) {
            ::close(m_iFile);
        }
        if (!m_sClearCopy.empty()) {
            RemoveTemporaryFile(m_sClearCopy);
        }
    }

    C_CipherKey m_oKey;
    std::unique_ptr<C_CipherSession> m_pCipher;
    C_InputPath m_oStandardInput;
    std::unique_ptr<C_ByteProgress> m_pProgress;
    // -1 until a file is opened; the destructor closes nothing in that case.
    int m_iFile = -1;
    std::unique_ptr<C_FileSource> m_pFile;
    // Built on *m_pFile and m_oKey, so it is declared after them: members are destroyed in reverse
    // order, and this one has to go first.
    std::unique_ptr<C_DecipherSource> m_pDecipher;
    // The file to read from: the trace as given, /dev/stdin, the private copy of standard input,
    // or the clear copy.
    std::string m_sPath;
    // Empty unless DecipherWhole made a copy. Open() also reads it as a flag: a name here means
    // that the bytes are already in clear.
    std::string m_sClearCopy;
    // Filled by DecipherWhole only; on the streaming route the decipherer holds its own status.
    int m_iDecipherCode = kExitOk;
    std::string m_sDecipherMessage;

    // Deciphers the file at m_sPath whole into a private temporary file, which m_sPath names
    // from then on.
    bool DecipherWhole(const std::string& i_sShown, int& o_iCode, std::string& o_sError) {
        // The pattern of the name; the name of the file made is read back from the same string.
        std::string sCopy = TemporaryDirectory() + "/tracectl-view-XXXXXX";
        const int iCopy = MakeTemporaryFile(sCopy);
        if (iCopy < 0) {
            o_sError = "cannot make a temporary file in " + TemporaryDirectory() + ": " +
                       std::strerror(errno);
            o_iCode = kExitFailed;
            return false;
        }
        ::close(iCopy);
        // Noted before the deciphering starts, so that the destructor removes the copy even when
        // deciphering fails halfway.
        m_sClearCopy = sCopy;
        const ReadResult oDeciphered =
            DecipherTrace(m_sPath, m_sClearCopy, m_oKey, m_pProgress.get());
        m_iDecipherCode = ExitCode(oDeciphered.m_eStatus);
        m_sDecipherMessage = oDeciphered.m_sMessage;
        // A broken seal counts as success here, since the copy still holds the records in clear.
        // Its code stays in m_iDecipherCode, where the caller finds it through DecipherCode().
        if (m_iDecipherCode != kExitOk && m_iDecipherCode != kExitSealBroken) {
            o_sError = "cannot decipher " + i_sShown + ": " + m_sDecipherMessage;
            o_iCode = m_iDecipherCode;
            return false;
        }
        m_sPath = m_sClearCopy;
        return true;
    }
};

C_ViewInput::C_ViewInput() : m_pState(std::make_unique<C_State>()) {}

// Defined here because std::unique_ptr needs the complete C_State to delete it, and the header
// only declares that type.
C_ViewInput::~C_ViewInput() = default;

bool C_ViewInput::Open(const ViewOptions& i_oOptions, bool i_bWholeFile, int& o_iCode,
                       std::string& o_sError) {
    C_State& oState = *m_pState;
    const std::string& sTrace = i_oOptions.m_sTrace;
    const bool bStandardInput = IsStandardStream(sTrace);
    const std::string sShown = bStandardInput ? std::string("standard input") : sTrace;
    // The key comes first: one that cannot be used is a usage error, reported before the trace is
    // touched.
    if (i_oOptions.m_bDecipher && !ChooseKey(i_oOptions.m_sKeyFile, oState.m_oKey, o_sError)) {
        o_iCode = kExitUsage;
        return false;
    }
    oState.m_pProgress =
        std::make_unique<C_ByteProgress>("viewing", C_ByteProgress::SizeOf(sTrace));
    oState.m_sPath = sTrace;
    // The code for the failures below that set none of their own, which are those of finding or
    // opening the trace. The cipher library and DecipherWhole put theirs in its place.
    o_iCode = kExitNoInput;
    if (!i_oOptions.m_bDecipher) {
        if (i_bWholeFile) {
            // The style sheet's reading stops at its size limit: standard input is read there.
            oState.m_sPath = bStandardInput ? std::string("/dev/stdin") : sTrace;
            // Nothing has been opened on this route: a trace that cannot be read shows up only
            // when the style sheet's view reads Path().
            return true;
        }
        oState.m_iFile = OpenTraceFile(sTrace, o_sError);
        if (oState.m_iFile < 0) {
            return false;
        }
        oState.m_pFile = std::make_unique<C_FileSource>(oState.m_iFile, oState.m_pProgress.get());
        return true;
    }
    // Deciphering reads files only (a device may never end); standard input is copied into a
    // private file first.
    if (bStandardInput) {
        if (!oState.m_oStandardInput.Prepare(sTrace, o_sError)) {
            return false;
        }
        oState.m_sPath = oState.m_oStandardInput.Path();
    } else if (!IsRegularFile(sTrace, o_sError)) {
        return false;
    }
    // Kept in the state, not in this function, because a streamed trace is still being deciphered
    // after Open() returns.
    oState.m_pCipher = std::make_unique<C_CipherSession>();
    if (!oState.m_pCipher->Open()) {
        o_sError = "the cipher library cannot be opened";
        o_iCode = kExitFailed;
        return false;
    }
    // IsEnvelopeFile looks at m_sPath, so standard input must already be in its private file.
    // DecipherWhole runs only if one of the first two conditions holds, and sets the code and the
    // message itself when it fails.
    if ((i_bWholeFile || IsEnvelopeFile(oState.m_sPath)) &&
        !oState.DecipherWhole(sShown, o_iCode, o_sError)) {
        return false;
    }
    if (i_bWholeFile) {
        return true;
    }
    // After an envelope was deciphered, m_sPath names the clear copy, so the same lines serve both
    // cases.
    oState.m_iFile = OpenTraceFile(oState.m_sPath, o_sError);
    if (oState.m_iFile < 0) {
        return false;
    }
    oState.m_pFile = std::make_unique<C_FileSource>(oState.m_iFile, oState.m_pProgress.get());
    // Without a clear copy the file still holds enciphered records, which are deciphered as they
    // are read. A clear copy is read directly, as it must not be deciphered twice.
    if (oState.m_sClearCopy.empty()) {
        oState.m_pDecipher = std::make_unique<C_DecipherSource>(*oState.m_pFile, oState.m_oKey);
    }
    return true;
}

// The file source was given a plain pointer to this progress object, so Source() must not be read
// after this call. Calling it twice does no harm.
void C_ViewInput::Done() {
    m_pState->m_pProgress.reset();
}

// Needs an Open() that succeeded with i_bWholeFile false: the whole-file route makes neither
// source, and there would be nothing to refer to.
C_ByteSource& C_ViewInput::Source() {
    if (m_pState->m_pDecipher) {
        return *m_pState->m_pDecipher;
    }
    return *m_pState->m_pFile;
}

const std::string& C_ViewInput::Path() const {
    return m_pState->m_sPath;
}

int C_ViewInput::DecipherCode() const {
    return m_pState->m_pDecipher ? ExitCode(m_pState->m_pDecipher->Decipherer().Status())
                                 : m_pState->m_iDecipherCode;
}

// Marks come from the streaming decipherer only; a trace deciphered whole into a copy gives "".
std::string C_ViewInput::SealMarks() const {
    return m_pState->m_pDecipher ? m_pState->m_pDecipher->Decipherer().SealMarks() : std::string();
}

std::string C_ViewInput::DecipherMessage() const {
    return m_pState->m_pDecipher ? m_pState->m_pDecipher->Decipherer().Message()
                                 : m_pState->m_sDecipherMessage;
}

} // namespace tracectl
