// The registry file's text: escaped or base64 names and statuses, and a reader that keeps
// every entry it can read.
#include "registry/RegistryText.h"

#include "xml/XmlEscape.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>

#include <Poco/SAX/InputSource.h>

#include <functional>
#include <sstream>

namespace tracemanager {
namespace registry {

namespace {

const char kEncoding[] = "encoding";
const char kBase64[] = "base64";
const char kEntryStart[] = "<file>";
const char kEntryEnd[] = "</file>";

// The length of the UTF-8 sequence that a lead byte above 0x7F opens, with the bits of the
// code that the lead holds; 0 when it opens none.
std::size_t SequenceLength(unsigned char i_uiLead, std::uint32_t& o_uiCode) {
    if (i_uiLead >= 0xC2 && i_uiLead <= 0xDF) {
        o_uiCode = i_uiLead & 0x1Fu;
        return 2;
    }
    if (i_uiLead >= 0xE0 && i_uiLead <= 0xEF) {
        o_uiCode = i_uiLead & 0x0Fu;
        return 3;
    }
    if (i_uiLead >= 0xF0 && i_uiLead <= 0xF4) {
        o_uiCode = i_uiLead & 0x07u;
        return 4;
    }
    return 0;
}

// Whether a code decoded from a sequence of that length is in its shortest form and a character.
bool IsXmlCharacter(std::size_t i_uiLength, std::uint32_t i_uiCode) {
    const bool bOverlong = (i_uiLength == 3 && i_uiCode < 0x800) ||
                           (i_uiLength == 4 && (i_uiCode < 0x10000 || i_uiCode > 0x10FFFF));
    const bool bNotAChar =
        (i_uiCode >= 0xD800 && i_uiCode <= 0xDFFF) || i_uiCode == 0xFFFE || i_uiCode == 0xFFFF;
    return !bOverlong && !bNotAChar;
}

// The length of the character of XML 1.0 that starts at i_pByte, 0 when none starts there.
std::size_t XmlCharacterLength(const unsigned char* i_pByte, const unsigned char* i_pEnd) {
    const unsigned char uiLead = *i_pByte;
    if (uiLead < 0x80) {
        const bool bAllowed = uiLead >= 0x20 || uiLead == '\t' || uiLead == '\n' || uiLead == '\r';
        return bAllowed ? 1 : 0;
    }
    std::uint32_t uiCode = 0;
    const std::size_t uiLength = SequenceLength(uiLead, uiCode);
    if (uiLength == 0 || static_cast<std::size_t>(i_pEnd - i_pByte) < uiLength) {
        return 0;
    }
    for (std::size_t uiIndex = 1; uiIndex < uiLength; ++uiIndex) {
        if ((i_pByte[uiIndex] & 0xC0) != 0x80) {
            return 0;
        }
        uiCode = (uiCode << 6) | (i_pByte[uiIndex] & 0x3Fu);
    }
    return IsXmlCharacter(uiLength, uiCode) ? uiLength : 0;
}

// The text is UTF-8 of characters that XML 1.0 allows: anything else cannot be carried as
// character data, not even through character references.
bool IsXmlText(const std::string& i_sText) {
    const auto* pByte = reinterpret_cast<const unsigned char*>(i_sText.data());
    const auto* pEnd = pByte + i_sText.size();
    while (pByte < pEnd) {
        const std::size_t uiLength = XmlCharacterLength(pByte, pEnd);
        if (uiLength == 0) {
            return false;
        }
        pByte += uiLength;
    }
    return true;
}

void AppendElement(std::string& io_sOut, const char* i_pszName, const std::string& i_sText) {
    io_sOut += '<';
    io_sOut += i_pszName;
    if (IsXmlText(i_sText)) {
        io_sOut += '>';
        xml::AppendEscaped(io_sOut, i_sText.data(), i_sText.size(), xml::E_Escape::TextAndQuote);
    } else {
        io_sOut += " encoding=\"base64\">";
        std::ostringstream oEncoded;
        Poco::Base64Encoder oEncoder(oEncoded);
        oEncoder.rdbuf()->setLineLength(0);
        oEncoder << i_sText;
        oEncoder.close();
        io_sOut += oEncoded.str();
    }
    io_sOut += "</";
    io_sOut += i_pszName;
    io_sOut += '>';
}

bool DecodeBase64(const std::string& i_sEncoded, std::string& o_sDecoded) {
    // POCO's decoder skips what is not base64: a damaged value must not decode to another name.
    const std::string::size_type uiPadding = i_sEncoded.find_last_not_of('=');
    const std::string::size_type uiData = uiPadding == std::string::npos ? 0 : uiPadding + 1;
    if (i_sEncoded.size() % 4 != 0 || i_sEncoded.size() - uiData > 2 ||
        i_sEncoded.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") < uiData) {
        return false;
    }
    try {
        std::istringstream oIn(i_sEncoded);
        Poco::Base64Decoder oDecoder(oIn);
        std::ostringstream oOut;
        oOut << oDecoder.rdbuf();
        o_sDecoded = oOut.str();
        return true;
    } catch (...) {
        return false;
    }
}

// Collects the entries as their elements close, so that everything read before a fault in the
// text is kept. Depth 1 is the root, 2 an entry, 3 its "name" and "status".
using EntrySink = std::function<void(std::string&, std::string&)>;

class C_EntryCollector : public Poco::XML::ContentHandler, public Poco::XML::LexicalHandler {
public:
    explicit C_EntryCollector(const EntrySink& i_fnEntry) : m_fnEntry(i_fnEntry) {}

    /// Some entry lacked its name or status, or had a value that could not be decoded.
    bool HasDamagedEntry() const { return m_bDamaged; }

    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& i_sLocalName,
                      const Poco::XML::XMLString& i_sQName,
                      const Poco::XML::Attributes& i_oAttributes) override {
        ++m_iDepth;
        if (m_iDepth == 2) {
            m_bHasName = m_bHasStatus = m_bEntryDamaged = false;
            m_sName.clear();
            m_sStatus.clear();
        } else if (m_iDepth == 3) {
            const Poco::XML::XMLString& sElement = i_sQName.empty() ? i_sLocalName : i_sQName;
            m_pText = nullptr;
            if (sElement == "name" && !m_bHasName) {
                m_pText = &m_sName;
                m_bHasName = true;
            } else if (sElement == "status" && !m_bHasStatus) {
                m_pText = &m_sStatus;
                m_bHasStatus = true;
            }
            m_bBase64 = m_pText != nullptr && i_oAttributes.getValue(kEncoding) == kBase64;
        }
    }

    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                    const Poco::XML::XMLString&) override {
        if (m_iDepth == 3 && m_pText != nullptr && m_bBase64) {
            std::string sDecoded;
            if (DecodeBase64(*m_pText, sDecoded)) {
                *m_pText = sDecoded;
            } else {
                m_bEntryDamaged = true;
            }
        } else if (m_iDepth == 3) {
            m_pText = nullptr;
        } else if (m_iDepth == 2) {
            if (m_bHasName && m_bHasStatus && !m_bEntryDamaged) {
                m_fnEntry(m_sName, m_sStatus);
            } else {
                m_bDamaged = true;
            }
        }
        if (m_iDepth == 3) {
            m_pText = nullptr;
        }
        --m_iDepth;
    }

    void characters(const Poco::XML::XMLChar i_aChars[], int i_iStart, int i_iLength) override {
        if (m_iDepth == 3 && m_pText != nullptr) {
            m_pText->append(i_aChars + i_iStart, static_cast<std::size_t>(i_iLength));
        }
    }
    void ignorableWhitespace(const Poco::XML::XMLChar i_aChars[], int i_iStart,
                             int i_iLength) override {
        characters(i_aChars, i_iStart, i_iLength);
    }

    // A registry file never declares a document type: one that does is treated as damaged, so
    // that no entity it declares is ever expanded.
    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override {
        throw Poco::XML::SAXException("a registry file has no document type declaration");
    }
    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const Poco::XML::XMLChar[], int, int) override {}

    void setDocumentLocator(const Poco::XML::Locator*) override {}
    void startDocument() override {}
    void endDocument() override {}
    void processingInstruction(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void startPrefixMapping(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void endPrefixMapping(const Poco::XML::XMLString&) override {}
    void skippedEntity(const Poco::XML::XMLString&) override { m_bEntryDamaged = true; }

private:
    const EntrySink& m_fnEntry;
    int m_iDepth = 0;
    bool m_bHasName = false;
    bool m_bHasStatus = false;
    bool m_bBase64 = false;
    bool m_bEntryDamaged = false;
    bool m_bDamaged = false;
    std::string m_sName;
    std::string m_sStatus;
    std::string* m_pText = nullptr;
};

// Parses one whole document, from memory (i_pText) or from a stream (io_pIn): false when it is
// not well-formed or an entry is damaged; the entries completed before the fault have been
// handed to i_fnEntry all the same.
bool ParseDocument(const char* i_pText, std::size_t i_uiLength, std::istream* io_pIn,
                   const EntrySink& i_fnEntry) {
    C_EntryCollector oCollector(i_fnEntry);
    Poco::XML::SAXParser oParser;
    oParser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    oParser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    oParser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    oParser.setContentHandler(&oCollector);
    oParser.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                        static_cast<Poco::XML::LexicalHandler*>(&oCollector));
    try {
        if (io_pIn != nullptr) {
            Poco::XML::InputSource oSource(*io_pIn);
            oParser.parse(&oSource);
        } else {
            oParser.parseMemoryNP(i_pText, i_uiLength);
        }
    } catch (...) {
        return false;
    }
    return !oCollector.HasDamagedEntry();
}

bool ParseDocument(const char* i_pText, std::size_t i_uiLength,
                   std::vector<C_TraceFile>& o_vecEntries) {
    return ParseDocument(i_pText, i_uiLength, nullptr,
                         [&o_vecEntries](std::string& io_sName, std::string& io_sStatus) {
                             o_vecEntries.emplace_back(io_sName, io_sStatus);
                         });
}

// The entries of a damaged file, each "<file>...</file>" parsed on its own: a torn or broken
// entry costs only itself. Linear: every byte is looked at a bounded number of times.
template <typename Entries> void ScanEntries(const std::string& i_sText, Entries& o_lstEntries) {
    const std::string sStart = kEntryStart;
    const std::string sEnd = kEntryEnd;
    std::string::size_type uiStart = i_sText.find(sStart);
    while (uiStart != std::string::npos) {
        const std::string::size_type uiEnd = i_sText.find(sEnd, uiStart + sStart.size());
        if (uiEnd == std::string::npos) {
            return;
        }
        // A torn entry followed by a whole one: the last start before the end is the entry.
        std::string::size_type uiLast = i_sText.rfind(sStart, uiEnd);
        if (uiLast != uiStart) {
            uiStart = uiLast;
        }
        const std::string sChunk =
            "<fifo>" + i_sText.substr(uiStart, uiEnd + sEnd.size() - uiStart) + "</fifo>";
        std::vector<C_TraceFile> vecEntry;
        if (ParseDocument(sChunk.data(), sChunk.size(), vecEntry) && vecEntry.size() == 1) {
            o_lstEntries.push_back(vecEntry.front());
        }
        uiStart = i_sText.find(sStart, uiEnd + sEnd.size());
    }
}

} // namespace

std::string RegistryText(const std::list<C_TraceFile>& i_lstEntries) {
    std::string sText;
    WriteRegistryText(i_lstEntries, 0, [&sText](const std::string& i_sPiece) {
        sText += i_sPiece;
        return true;
    });
    return sText;
}

bool WriteRegistryText(const std::list<C_TraceFile>& i_lstEntries, std::size_t i_uiPieceSize,
                       const std::function<bool(const std::string&)>& i_fnPiece) {
    std::string sPiece = "<fifo>";
    for (const C_TraceFile& oEntry : i_lstEntries) {
        sPiece += "<file>";
        AppendElement(sPiece, "name", oEntry.m_sName);
        AppendElement(sPiece, "status", oEntry.m_sStatus);
        sPiece += "</file>";
        if (i_uiPieceSize != 0 && sPiece.size() >= i_uiPieceSize) {
            if (!i_fnPiece(sPiece)) {
                return false;
            }
            sPiece.clear();
        }
    }
    sPiece += "</fifo>";
    return i_fnPiece(sPiece);
}

bool ParseRegistryStream(std::istream& io_oIn, std::list<C_TraceFile>& o_lstEntries) {
    o_lstEntries.clear();
    const bool bWhole = ParseDocument(
        nullptr, 0, &io_oIn, [&o_lstEntries](std::string& io_sName, std::string& io_sStatus) {
            o_lstEntries.emplace_back(std::move(io_sName), std::move(io_sStatus));
        });
    if (bWhole) {
        return true;
    }
    // A damaged file is read again whole and scanned entry by entry.
    o_lstEntries.clear();
    io_oIn.clear();
    io_oIn.seekg(0);
    std::ostringstream oText;
    if (io_oIn) {
        oText << io_oIn.rdbuf();
    }
    ScanEntries(oText.str(), o_lstEntries);
    return false;
}

bool ParseRegistryText(const std::string& i_sText, std::vector<C_TraceFile>& o_vecEntries) {
    o_vecEntries.clear();
    if (ParseDocument(i_sText.data(), i_sText.size(), o_vecEntries)) {
        return true;
    }
    o_vecEntries.clear();
    ScanEntries(i_sText, o_vecEntries);
    return false;
}

} // namespace registry
} // namespace tracemanager
