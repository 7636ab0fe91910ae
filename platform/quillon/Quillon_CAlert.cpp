// Alert record: one <Alert> element holding the escaped text.
#include "Quillon_CAlert.h"

#include <locale>

namespace Quillon {

namespace {

// Narrows through the global locale's facet, as the platform's wide interfaces do; a character
// up to 0xFF without a narrow form keeps its value as a byte, so a byte string widened one
// byte per character comes back unchanged. Others without a narrow form become a blank.
std::string Narrow(const std::wstring& i_sText) {
    std::string sResult;
    sResult.reserve(i_sText.size());
    const std::locale oLocale;
    const auto& oFacet = std::use_facet<std::ctype<wchar_t>>(oLocale);
    for (wchar_t c : i_sText) {
        char cNarrow = oFacet.narrow(c, '\0');
        if (cNarrow == '\0' && c != L'\0') {
            cNarrow = (c >= 0 && c <= 0xFF) ? static_cast<char>(c) : ' ';
        }
        sResult.push_back(cNarrow);
    }
    return sResult;
}

} // namespace

LtXmlLib5::CSmartPtr<CAlert> CAlert::CreateInstance() {
    return LtXmlLib5::CSmartPtr<CAlert>(new CAlert());
}

CAlert::~CAlert() = default;

void CAlert::SetText(const wchar_t* i_sText) {
    m_sText = i_sText != nullptr ? i_sText : L"";
}

std::string CAlert::SerialiseElement() const {
    const std::string sText = Narrow(m_sText);
    std::string sElement = "<Alert>";
    for (char c : sText) {
        switch (c) {
        case '&':
            sElement += "&amp;";
            break;
        case '<':
            sElement += "&lt;";
            break;
        case '>':
            sElement += "&gt;";
            break;
        default:
            sElement.push_back(c);
        }
    }
    sElement += "</Alert>";
    return sElement;
}

} // namespace Quillon
