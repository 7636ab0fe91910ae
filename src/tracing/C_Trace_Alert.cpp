// Alerts: an alert record serialised as XML and traced for the current session.
#include "C_Trace_Alert.h"

#include "C_TraceManager.h"
#include "core/TextConversion.h"

#include "C_SessionManagerMediator.h"
#include "Quillon_CAlert.h"

#include <cstdio>
#include <cwchar>

namespace {

const std::string kAlertLogger = "Content.Alert";

// The error line goes to standard output. wprintf would make stdout wide-oriented on this
// platform, after which every narrow write of the host to stdout would be lost, so the line
// is written wide only when stdout already is.
void WriteErrorLine(const std::wstring& i_sMessage) {
    if (std::fwide(stdout, 0) > 0) {
        std::wprintf(L"Error - %ls\n", i_sMessage.c_str());
    } else {
        std::printf("Error - %s\n", tracemanager::WideToNarrow(i_sMessage).c_str());
    }
}

} // namespace

C_Trace_Alert::~C_Trace_Alert() = default;

void C_Trace_Alert::log(const std::string& i_sText) {
    const std::string sSessionId = C_SessionManagerMediator::GetInstance().GetCurrentSessionId();
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    if (!oManager.IsEnabled(kAlertLogger, TRACE_LEVEL_WARNING, sSessionId)) {
        return;
    }
    std::string sMessage;
    try {
        LtXmlLib5::CSmartPtr<Quillon::CAlert> pAlert = Quillon::CAlert::CreateInstance();
        pAlert->SetText(tracemanager::NarrowToWide(i_sText).c_str());
        LtXmlLib5::NoBanner();
        const LtXmlLib5::CBinaryData oData = pAlert->ToXmlStream(
            false, false, LtXmlLib5::XmlEncoding(1), LtXmlLib5::EOLType(1),
            LtXmlLib5::CXmlSerializationContext::m_defaultContext, LtXmlLib5::CompressionType(0));
        sMessage.assign(reinterpret_cast<const char*>(oData.GetData()), oData.GetLength());
    } catch (const LtXmlLib5::CLtException& e) {
        WriteErrorLine(e.GetFullMessage());
    }
    oManager.Trace(kAlertLogger, TRACE_LEVEL_WARNING, sMessage, sSessionId, true);
}
