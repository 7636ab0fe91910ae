// Conversions between byte strings and wide strings through the global locale.
#include "core/TextConversion.h"

#include <cwchar>
#include <locale>

namespace tracemanager {

std::wstring NarrowToWide(const std::string& i_sText) {
    if (i_sText.empty()) {
        return std::wstring();
    }
    const std::locale oLocale;
    const auto& oFacet = std::use_facet<std::ctype<wchar_t>>(oLocale);
    std::wstring sResult(i_sText.size(), L'\0');
    for (std::size_t i = 0; i < i_sText.size(); ++i) {
        const wchar_t cWide = oFacet.widen(i_sText[i]);
        // The facet answers WEOF for a byte it cannot widen; the byte's value is kept instead, so
        // that narrowing gives the same byte back.
        sResult[i] = cWide == static_cast<wchar_t>(WEOF)
                         ? static_cast<wchar_t>(static_cast<unsigned char>(i_sText[i]))
                         : cWide;
    }
    return sResult;
}

std::string WideToNarrow(const std::wstring& i_sText) {
    if (i_sText.empty()) {
        return std::string();
    }
    const std::locale oLocale;
    const auto& oFacet = std::use_facet<std::ctype<wchar_t>>(oLocale);
    std::string sResult(i_sText.size(), '\0');
    for (std::size_t i = 0; i < i_sText.size(); ++i) {
        const wchar_t cWide = i_sText[i];
        char cNarrow = oFacet.narrow(cWide, '\0');
        if (cNarrow == '\0' && cWide != L'\0') {
            cNarrow = (cWide > 0 && cWide <= 0xFF) ? static_cast<char>(cWide) : ' ';
        }
        sResult[i] = cNarrow;
    }
    return sResult;
}

} // namespace tracemanager
