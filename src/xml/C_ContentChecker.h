// Reads one log record alone with libxml2: whether it is well-formed XML content, and what the
// translator writes for it.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <string>

/// A record is read inside an element of its own, in a document that declares nothing: a
/// reference other than the predefined ones (such as "&data1;") is a fault, as are unbalanced
/// elements, an XML or document type declaration and characters XML does not allow. Whatever
/// records stand around it, the answer is the same. libxml2's messages are dropped: a fault
/// here is expected and is not the host's to see. The options are the translator's (no size
/// limit, no network, references replaced: otherwise libxml2 hands "&amp;" in an attribute
/// value over as "&#38;"), and the parse is libxml2's pull parser, as the translator's is, so that
/// a CDATA section reaches the writer as one section.
class C_ContentChecker {
public:
    /// libxml2 reads a count of bytes that fits an int: a larger record is never well-formed
    /// here, and so carried.
    static constexpr std::size_t kLargestRecord = (std::size_t{1} << 31) - 64;

    C_ContentChecker();
    ~C_ContentChecker();
    C_ContentChecker(const C_ContentChecker&) = delete;
    C_ContentChecker& operator=(const C_ContentChecker&) = delete;

    /// Whether the parser contexts could be made; every check fails otherwise.
    bool IsReady() const;

    /// Whether the bytes, alone, are well-formed content.
    bool IsWellFormed(const char* i_pBytes, std::size_t i_uiCount);

    /// Writes the bytes through the one C_FileWriter as the translator writes the content of an
    /// entity. Only for bytes that IsWellFormed accepted.
    void Translate(const char* i_pBytes, std::size_t i_uiCount);

    /// For the writing handlers: the depth of the element being read, the record's own at 1.
    struct Reading {
        int m_iDepth = 0;
    };

private:
    bool Parse(xmlParserCtxtPtr io_pContext, const char* i_pBytes, std::size_t i_uiCount);

    xmlParserCtxtPtr m_pChecking = nullptr;
    xmlParserCtxtPtr m_pWriting = nullptr;
    Reading m_oReading;
    std::string m_sDocument;
};
