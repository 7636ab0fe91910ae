// Generated alert record model of the platform.
#pragma once

#include "LtXmlLib5.h"

#include <string>

namespace Quillon {

// Holds one alert text as a wide string and serialises it on demand; a new record's first
// reference goes straight into the smart pointer that CreateInstance returns.
class CAlert : public virtual LtXmlLib5::CXmlObjectBase {
public:
    static LtXmlLib5::CSmartPtr<CAlert> CreateInstance();

    void SetText(const wchar_t* i_sText);
    const std::wstring& GetText() const { return m_sText; }

protected:
    CAlert() = default;
    ~CAlert() override;
    std::string SerialiseElement() const override;

private:
    std::wstring m_sText;
};

} // namespace Quillon
