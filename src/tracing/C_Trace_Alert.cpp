// Alerts: an alert record serialised as XML, marked with the current session and traced for it.
#include "C_Trace_Alert.h"

#include "C_TraceManager.h"
#include "core/TextConversion.h"
#include "xml/XmlEscape.h"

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

// The session goes on the alert's element, as a message record carries it, so that a reader
// that keeps one session's records keeps its alerts: the serialised record is an element
// whose name follows its first "<" (the runtime writes no declaration or banner here).
std::string WithSession(const std::string& i_sRecord, const std::string& i_sSessionId) {
    if (i_sSessionId.empty() || i_sRecord.empty() || i_sRecord[0] != '<') {
        return i_sRecord;
    }
    const std::size_t uiNameEnd = i_sRecord.find_first_of(" \t\r\n/>", 1);
    if (uiNameEnd == std::string::npos || uiNameEnd == 1) {
        return i_sRecord;
    }
    return i_sRecord.substr(0, uiNameEnd) + " session=\"" +
           tracemanager::xml::Escaped(i_sSessionId, tracemanager::xml::E_Escape::Attribute) + "\"" +
           i_sRecord.substr(uiNameEnd);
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
            false, false, LtXmlLib5::XmlEncoding_UTF8, LtXmlLib5::EOL_LF,
            LtXmlLib5::CXmlSerializationContext::m_defaultContext, LtXmlLib5::Compression_None);
        sMessage = WithSession(
            std::string(reinterpret_cast<const char*>(oData.GetData()), oData.GetLength()),
            sSessionId);
    } catch (const LtXmlLib5::CLtException& e) {
        WriteErrorLine(e.GetFullMessage());
    }
    oManager.Trace(kAlertLogger, TRACE_LEVEL_WARNING, sMessage, sSessionId, true);
}
