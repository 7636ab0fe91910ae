// XML file writer: one buffered stdio file, written in the order the parts of a document come.
#include "xml/C_FileWriter.h"

#include "core/FileSystem.h"
#include "xml/XmlEscape.h"

#include "DebugStream.h"

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns document pieces into XML bytes that pass through one memory buffer into a stdio stream.
// Adopt attaches a stream, the Write methods append through Put, and Close drains the buffer and
// detaches the stream. Two things are held back on the way: the ">" of the latest start tag, which
// BeginPiece emits, and character data, which FlushCharacters escapes and emits. Apart from
// WriteVerbatim, the markup methods do not flush that character data themselves, so a caller must
// call FlushCharacters first or the text lands after the markup.
constexpr const char* kWriterSource = "src/C_FileWriter";

/// Character data is held until the next markup; a longer run is written at once, so that a huge
/// text node costs no more memory than this. The escaping is per byte, so the bytes written are
/// the same.
constexpr std::size_t kCharactersFlushSize = std::size_t{64} * 1024;

const char* Text(const char* i_sText) {
    return i_sText != nullptr ? i_sText : "";
}

} // namespace

// Constructed on the first call and destroyed at normal process exit, where the destructor closes
// a file still open.
C_FileWriter& C_FileWriter::GetInstance() {
    static C_FileWriter s_oInstance;
    return s_oInstance;
}

C_FileWriter::~C_FileWriter() {
    Close();
}

bool C_FileWriter::Open(const std::string& i_sFileName) {
    if (m_pFile != nullptr) {
        DebugStream::acqFlux(kWriterSource)
            << "Warning: Need to close previous file on open request !\n";
        Close();
    }
    return Adopt(std::fopen(i_sFileName.c_str(), "w"), i_sFileName);
}

bool C_FileWriter::OpenExclusive(const std::string& i_sFileName) {
    if (m_pFile != nullptr) {
        DebugStream::acqFlux(kWriterSource)
            << "Warning: Need to close previous file on open request !\n";
        Close();
    }
    const int iFile = tracemanager::fs::CreateExclusive(i_sFileName);
    // Locked until it is closed: a file left under this name by a writer that died is told
    // from one being written by its lock, which died with its writer.
    if (iFile >= 0) {
        tracemanager::fs::LockWithoutWaiting(iFile);
    }
    std::FILE* pFile = iFile < 0 ? nullptr : ::fdopen(iFile, "w");
    if (pFile == nullptr && iFile >= 0) {
        ::close(iFile);
    }
    const bool bOpened = Adopt(pFile, i_sFileName);
    // Set after Adopt, which clears the flag for every file it takes over.
    m_bSyncOnClose = bOpened;
    return bOpened;
}

// Shared end of both ways to open. The failure flag is reset only here, not in Close, so a caller
// can still ask HasWriteFailed once the file is closed.
bool C_FileWriter::Adopt(std::FILE* i_pFile, const std::string& i_sFileName) {
    m_pFile = i_pFile;
    m_bSyncOnClose = false;
    m_dLastSyncSeconds = 0;
    if (m_pFile == nullptr) {
        DebugStream::acqFlux(kWriterSource) << "ERROR: fopen failed !\n";
        return false;
    }
    // The writer buffers by itself and hands stdio whole blocks.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    // Allocated for the first file opened and kept for later ones.
    if (!m_pBuffer) {
        m_pBuffer.reset(new char[kBufferSize]);
    }
    m_uiBuffered = 0;
    m_sFileName = i_sFileName;
    m_bWriteFailed = false;
    return true;
}

// Needs an open file. The order matters: the held ">" enters the buffer, the buffer goes to stdio,
// stdio is flushed, and only then can a sync cover all the bytes.
void C_FileWriter::FinishFile() {
    if (m_bStartTagOpen) {
        Put(">", 1);
    }
    WriteBuffer();
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile) != 0) {
        m_bWriteFailed = true;
    }
    if (m_bSyncOnClose) {
        // Until the sync, a crash of the machine may leave the file short or empty: a file that
        // is renamed into place afterwards must be whole on the disk first.
        const auto oStart = std::chrono::steady_clock::now();
        if (!tracemanager::fs::SyncFile(::fileno(m_pFile))) {
            m_bWriteFailed = true;
        }
        m_dLastSyncSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - oStart).count();
    }
}

void C_FileWriter::Close() {
    if (m_pFile != nullptr) {
        FinishFile();
        // fclose can still report an error that no earlier write showed, so its result counts too.
        if (std::fclose(m_pFile) != 0) {
            m_bWriteFailed = true;
        }
        m_pFile = nullptr;
        m_sFileName.clear();
    }
    // Reset even when no file was open. FinishFile writes the held ">" but leaves its flag set,
    // and a flag left over would put a stray ">" at the start of the next file.
    m_bSyncOnClose = false;
    m_bStartTagOpen = false;
    m_sCharacters.clear();
    m_sLastTagName.clear();
}

void C_FileWriter::BeginPiece() {
    if (m_bStartTagOpen) {
        m_bStartTagOpen = false;
        Put(">", 1);
    }
    m_sLastTagName.clear();
}

// Reached when a piece exceeds the space left: with 1,048,000 of 1,048,576 bytes used, a piece of
// 1,000 does not fit in 576, so the buffer is emptied and the piece starts it anew. A piece of the
// full buffer size or more goes straight to stdio, after the older bytes.
void C_FileWriter::PutLarge(const char* i_pBytes, std::size_t i_uiCount) {
    WriteBuffer();
    if (i_uiCount < kBufferSize) {
        std::memcpy(m_pBuffer.get(), i_pBytes, i_uiCount);
        m_uiBuffered = i_uiCount;
    } else if (std::fwrite(i_pBytes, 1, i_uiCount, m_pFile) != i_uiCount) {
        m_bWriteFailed = true;
    }
}

// A short count is the only sign of a full disk or a file-size limit.
void C_FileWriter::WriteBuffer() {
    if (m_uiBuffered != 0 &&
        std::fwrite(m_pBuffer.get(), 1, m_uiBuffered, m_pFile) != m_uiBuffered) {
        m_bWriteFailed = true;
    }
    // Emptied after a failed write as well: the bytes are dropped, but Put's space calculation
    // stays valid and later calls can go on.
    m_uiBuffered = 0;
}

void C_FileWriter::PutQuoted(const char* i_sLiteral) {
    // A system literal may hold a double quote only when apostrophes delimit it.
    const char* sQuote = std::strchr(i_sLiteral, '"') == nullptr ? "\"" : "'";
    Put(sQuote, 1);
    Put(i_sLiteral);
    Put(sQuote, 1);
}

void C_FileWriter::WriteXMLDeclaration(const char* i_sVersion) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    Put("<?xml version=\"");
    const char* sVersion = Text(i_sVersion);
    WriteEscaped(sVersion, std::strlen(sVersion), false);
    Put("\" encoding=\"UTF-8\"?>\n");
}

void C_FileWriter::WriteDoctype(const char* i_sName, const char* i_sPublicId,
                                const char* i_sSystemId) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    Put("<!DOCTYPE ");
    Put(Text(i_sName));
    // An empty public identifier counts as none, while an empty system identifier still gives
    // SYSTEM "". With a public identifier, a null system identifier is written as an empty
    // literal.
    if (i_sPublicId != nullptr && *i_sPublicId != '\0') {
        Put(" PUBLIC \"");
        Put(i_sPublicId);
        Put("\" ");
        PutQuoted(Text(i_sSystemId));
    } else if (i_sSystemId != nullptr) {
        Put(" SYSTEM ");
        PutQuoted(i_sSystemId);
    }
    Put(" >\n");
}

void C_FileWriter::WriteProcessingInstruction(const char* i_sTarget, const char* i_sData) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    Put("<?");
    Put(Text(i_sTarget));
    if (i_sData != nullptr && *i_sData != '\0') {
        Put(" ", 1);
        Put(i_sData);
    }
    Put("?>\n");
}

void C_FileWriter::WriteStartTag(const char* i_sName, const char* const* i_pAttributes) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    const char* sName = Text(i_sName);
    Put("<", 1);
    Put(sName);
    if (i_pAttributes != nullptr) {
        for (const char* const* pAttribute = i_pAttributes; *pAttribute != nullptr;
             pAttribute += 2) {
            Put(" ", 1);
            Put(pAttribute[0]);
            Put("=\"", 2);
            const char* sValue = Text(pAttribute[1]);
            WriteEscaped(sValue, std::strlen(sValue), true);
            Put("\"", 1);
        }
    }
    m_sLastTagName = sName;
    // Set only after the attributes: WriteEscaped calls BeginPiece for each value, and a flag set
    // earlier would put the ">" inside the tag.
    m_bStartTagOpen = true;
}

void C_FileWriter::WriteEndTag(const char* i_sName) {
    if (m_pFile == nullptr) {
        return;
    }
    const char* sName = Text(i_sName);
    // Start a, end a gives "<a/>". Character data added in between clears the remembered name,
    // even when it is empty, so the same calls then give "<a>", the text and "</a>". The
    // empty-name test keeps a cleared name from matching an empty i_sName.
    if (m_bStartTagOpen && !m_sLastTagName.empty() && m_sLastTagName == sName) {
        m_bStartTagOpen = false;
        m_sLastTagName.clear();
        Put("/>", 2);
        return;
    }
    BeginPiece();
    Put("</", 2);
    Put(sName);
    Put(">", 1);
}

void C_FileWriter::WriteComment(const char* i_sText) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    Put("<!--");
    Put(Text(i_sText));
    Put("-->\n");
}

void C_FileWriter::WriteCData(const char* i_pBytes, std::size_t i_uiCount) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    Put("<![CDATA[");
    Put(i_pBytes, i_uiCount);
    Put("]]>");
}

void C_FileWriter::WriteVerbatim(const char* i_pBytes, std::size_t i_uiCount) {
    // Returning before BeginPiece for no bytes leaves an open start tag able to end as "/>".
    if (m_pFile == nullptr || i_uiCount == 0) {
        return;
    }
    FlushCharacters();
    BeginPiece();
    Put(i_pBytes, i_uiCount);
}

void C_FileWriter::WriteEscaped(const char* i_pBytes, std::size_t i_uiCount,
                                bool i_bAttributeValue) {
    if (m_pFile == nullptr) {
        return;
    }
    BeginPiece();
    const char* pRun = i_pBytes;
    const char* const pEnd = i_pBytes + i_uiCount;
    const tracemanager::xml::E_Escape eEscape = i_bAttributeValue
                                                    ? tracemanager::xml::E_Escape::Attribute
                                                    : tracemanager::xml::E_Escape::Text;
    // Copies runs between special bytes whole. For "a<b" it puts "a", then the reference for "<",
    // then "b", where the search reaches pEnd and the loop ends.
    while (pRun != pEnd) {
        const char* const pSpecial = tracemanager::xml::FindEscaped(pRun, pEnd, eEscape);
        Put(pRun, static_cast<std::size_t>(pSpecial - pRun));
        if (pSpecial == pEnd) {
            break;
        }
        std::size_t uiLength = 0;
        const char* const pReference = tracemanager::xml::ReferenceFor(*pSpecial, uiLength);
        Put(pReference, uiLength);
        pRun = pSpecial + 1;
    }
}

void C_FileWriter::AddCharacters(const char* i_pBytes, std::size_t i_uiCount) {
    if (m_pFile == nullptr) {
        return;
    }
    m_sCharacters.append(i_pBytes, i_uiCount);
    // The start tag's ">" stays held, but with its name forgotten WriteEndTag can no longer
    // shorten the element.
    m_sLastTagName.clear();
    if (m_sCharacters.size() >= kCharactersFlushSize) {
        FlushCharacters();
    }
}

void C_FileWriter::FlushCharacters() {
    // Without this return, WriteEscaped would close the held start tag even for no text, and a
    // flush just before WriteEndTag would turn "<a/>" into "<a></a>".
    if (m_sCharacters.empty()) {
        return;
    }
    WriteEscaped(m_sCharacters.data(), m_sCharacters.size(), false);
    m_sCharacters.clear();
}
