// XML file writer: writes one XML document piece by piece, escaping text and attribute values.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

/// The one process-wide writer. Texts are byte strings (UTF-8 as the parser delivers it); a null
/// text is written as an empty one. Every write is dropped while no file is open.
class C_FileWriter {
public:
    static C_FileWriter& GetInstance();

    virtual ~C_FileWriter();
    C_FileWriter(const C_FileWriter&) = delete;
    C_FileWriter& operator=(const C_FileWriter&) = delete;

    /// Creates or truncates the file; a file still open is closed first, with a warning.
    bool Open(const std::string& i_sFileName);
    /// Creates a file that must not exist yet, never through a symbolic link. Close then syncs
    /// it to the storage device and counts a failed sync as a failed write.
    bool OpenExclusive(const std::string& i_sFileName);
    /// Closes the file and forgets buffered character data.
    void Close();
    /// True when a write or the close of the file opened last failed, so it is incomplete.
    bool HasWriteFailed() const { return m_bWriteFailed; }
    /// Seconds the sync of the last closed file took; 0 when it was not opened exclusively.
    double LastSyncSeconds() const { return m_dLastSyncSeconds; }

    void WriteXMLDeclaration(const char* i_sVersion);
    /// A null system identifier means there is none (no external identifier is written).
    void WriteDoctype(const char* i_sName, const char* i_sPublicId, const char* i_sSystemId);
    void WriteProcessingInstruction(const char* i_sTarget, const char* i_sData);
    /// i_pAttributes: name, value, name, value, ..., ended by a null name; may be null.
    void WriteStartTag(const char* i_sName, const char* const* i_pAttributes);
    void WriteEndTag(const char* i_sName);
    void WriteComment(const char* i_sText);
    /// A CDATA section holding the bytes unchanged.
    void WriteCData(const char* i_pBytes, std::size_t i_uiCount);
    /// Character data, or an attribute value, whose bytes read back as they are: "&", "<", ">"
    /// and carriage return as references, in an attribute value also '"', tab and line feed.
    void WriteEscaped(const char* i_pBytes, std::size_t i_uiCount, bool i_bAttributeValue);
    /// Bytes that are already what this writer writes for them (markup and escaped text), after
    /// the character data still buffered; nothing at all for no bytes.
    void WriteVerbatim(const char* i_pBytes, std::size_t i_uiCount);
    /// Buffers character data until the next markup.
    void AddCharacters(const char* i_pBytes, std::size_t i_uiCount);
    void FlushCharacters();

private:
    /// Output is gathered here and handed to stdio in large blocks: with one stdio call per
    /// piece, the calls took about a quarter of a merge's time.
    static constexpr std::size_t kBufferSize = std::size_t{1024} * 1024;

    C_FileWriter() = default;

    /// Takes over a file just opened (or null when opening failed).
    bool Adopt(std::FILE* i_pFile, const std::string& i_sFileName);
    /// Writes out everything held back and syncs the file when it was asked for.
    void FinishFile();

    /// Starts a piece of output: the start tag written last gets its ">" and can no longer
    /// become an empty-element tag.
    void BeginPiece();
    void Put(const char* i_pBytes, std::size_t i_uiCount) {
        if (i_uiCount <= kBufferSize - m_uiBuffered) {
            std::memcpy(m_pBuffer.get() + m_uiBuffered, i_pBytes, i_uiCount);
            m_uiBuffered += i_uiCount;
        } else {
            PutLarge(i_pBytes, i_uiCount);
        }
    }
    void Put(const char* i_sText) { Put(i_sText, std::strlen(i_sText)); }
    void PutLarge(const char* i_pBytes, std::size_t i_uiCount);
    void WriteBuffer();
    void PutQuoted(const char* i_sLiteral);

    std::string m_sFileName;
    std::FILE* m_pFile = nullptr;
    std::string m_sLastTagName;
    std::string m_sCharacters;
    /// The ">" of the last start tag is held back until the next piece, so that an empty
    /// element can end with "/>" without seeking back in the file.
    bool m_bStartTagOpen = false;
    bool m_bWriteFailed = false;
    bool m_bSyncOnClose = false;
    double m_dLastSyncSeconds = 0;
    std::unique_ptr<char[]> m_pBuffer;
    std::size_t m_uiBuffered = 0;
};
