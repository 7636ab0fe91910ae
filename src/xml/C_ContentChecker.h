// Tells whether lines of a log file are well-formed XML content, with libxml2's push parser.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <deque>
#include <string>

/// The checks parse the lines inside an element of their own, in a document that declares no
/// entities: a reference other than the predefined ones (such as "&data1;") is a fault, as are
/// unbalanced elements, an XML or document type declaration and characters XML does not allow.
/// libxml2's messages are dropped: a fault here is expected and is not the host's to see.
class C_ContentChecker {
public:
    C_ContentChecker();
    ~C_ContentChecker();
    C_ContentChecker(const C_ContentChecker&) = delete;
    C_ContentChecker& operator=(const C_ContentChecker&) = delete;

    /// Whether the parser contexts could be made; every check fails otherwise.
    bool IsReady() const;

    /// Whether i_uiCount lines of i_dqLines from i_uiFirst on are, together, well-formed content.
    bool IsWellFormed(const std::deque<std::string>& i_dqLines, std::size_t i_uiFirst,
                      std::size_t i_uiCount);

    /// Starts a stretch that grows line by line.
    void StartStretch();
    /// Adds a line to the stretch. False once no lines added later can make the stretch
    /// well-formed content.
    bool GrowStretch(const std::string& i_sLine);
    /// Whether every element that the stretch opened, as far as it was parsed, is closed: only
    /// then can IsWellFormed accept it.
    bool IsStretchBalanced() const;

private:
    xmlParserCtxtPtr m_pWhole = nullptr;
    xmlParserCtxtPtr m_pStretch = nullptr;
};
