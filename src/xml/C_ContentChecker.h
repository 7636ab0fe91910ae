// Tells whether lines of a log file are well-formed XML content, with libxml2's push parser.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

/// The checks parse the lines inside an element of their own, in a document that declares no
/// entities: a reference other than the predefined ones (such as "&data1;") is a fault, as are
/// unbalanced elements, an XML or document type declaration and characters XML does not allow.
/// libxml2's messages are dropped: a fault here is expected and is not the host's to see.
class C_ContentChecker {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    /// What one reading of the lines of a stretch tells.
    struct StretchReading {
        /// The first line that holds a fault, as far as libxml2 locates it; kNone when the lines
        /// hold none (they may still leave elements open).
        std::size_t m_uiFault = kNone;
        /// The first line after the first at whose end every element opened since the first
        /// line's start is closed again, before any fault; kNone when there is none.
        std::size_t m_uiClosed = kNone;
    };

    C_ContentChecker();
    ~C_ContentChecker();
    C_ContentChecker(const C_ContentChecker&) = delete;
    C_ContentChecker& operator=(const C_ContentChecker&) = delete;

    /// Whether the parser contexts could be made; every check fails otherwise.
    bool IsReady() const;

    /// Whether i_uiCount lines of i_dqLines from i_uiFirst on are, together, well-formed content.
    bool IsWellFormed(const std::deque<std::string>& i_dqLines, std::size_t i_uiFirst,
                      std::size_t i_uiCount);
    /// Whether the lines, together, are well-formed content.
    bool IsWellFormed(const std::vector<std::string>& i_vecLines);

    /// Reads the lines (each but the last ending with its line feed) as the start of a stretch.
    /// The answer guides the search for a stretch; only IsWellFormed decides.
    StretchReading ReadStretch(const std::vector<std::string>& i_vecLines);

    /// For the parser's callbacks: the element depth after the last event of each line read.
    struct Events {
        int m_iDepth = 0;
        std::vector<int> m_vecDepthAtLine;
        int m_iFaultLine = -1;
    };

private:
    xmlParserCtxtPtr m_pWhole = nullptr;
    xmlParserCtxtPtr m_pReading = nullptr;
    Events m_oEvents;
};
