// Whether a trace holds anything to decipher or to check a seal of, told from its bytes alone.
#pragma once

#include <cstddef>
#include <string>

namespace tracectl {

/// Proves that the decipherer would hand the bytes on unchanged and that the seal check would
/// find no seal: then the reader may read the bytes as they are, with neither. The proof is
/// conservative, a byte scan that any of these makes fail:
///   - "VX", the start of every token (XML decodes nothing else to a 'V' followed by an 'X': a
///     predefined entity is one of &<>"', and the constructs below are refused);
///   - a reference other than to the five predefined entities (a character reference, or an
///     entity that is not declared, which XML leaves out of the text around it), a CDATA
///     section, a comment, a declaration other than one document type declaration without an
///     internal subset, and any processing instruction but the XML declaration (the closing
///     seal is one): what could make XML read a token that the bytes do not show;
///   - an encoding in which XML would read characters from other bytes than ASCII's: a first
///     byte that is neither '<' nor white space (after a UTF-8 byte order mark), a NUL byte, or
///     a declared encoding other than UTF-8, US-ASCII or ISO-8859-1.
/// Fed the bytes in pieces of any size; memory is a few hundred bytes.
class C_PlainScan {
public:
    /// False once the bytes fed so far are not proven plain; the rest need not be fed.
    bool Feed(const char* i_pBytes, std::size_t i_uiLength);
    /// After the last byte: whether the whole text is plain.
    bool Finish();

private:
    bool Scan(const char* i_pBytes, std::size_t i_uiLength);
    bool Head(std::size_t& o_uiStart);
    bool EndHead();
    bool DoctypeByte(char i_cChar);
    bool ReferenceByte(char i_cChar);
    bool InsideByte(char i_cChar, char i_cBefore);
    bool CandidateByte(char i_cChar, char i_cBefore);

    bool m_bPlain = true;
    bool m_bHeadDone = false;
    std::string m_sHead;  ///< the first bytes, until the start is told
    char m_cLast = '\0';  ///< the byte before the next one fed
    int m_iDoctype = -1;  ///< in "<!DOCTYPE": letters of "DOCTYPE" matched, 7 once in its body
    char m_cQuote = '\0'; ///< within a quoted literal of the document type declaration
    bool m_bInReference = false;
    std::string m_sReference; ///< the name after '&' so far
};

/// Whether the open file is a regular file whose bytes from its current offset to its end are
/// plain (read with pread: the offset stays where it is). False when it cannot be read.
bool IsPlainFile(int i_iFile);

} // namespace tracectl
