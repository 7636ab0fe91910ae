// Alerts: one static call that records an alert for the current session.
#pragma once

#include "TraceManagerExport.h"

#include <string>

class TRACEMANAGER_API C_Trace_Alert {
public:
    /// Serialises the text as an alert record and traces it at level 0 through the logger
    /// "Content.Alert" for the current session, enciphered when the manager enciphers traces.
    static void log(const std::string& i_sText);

    C_Trace_Alert(const C_Trace_Alert&) {}
    C_Trace_Alert& operator=(const C_Trace_Alert&) { return *this; }

protected:
    C_Trace_Alert() {}
    virtual ~C_Trace_Alert();
};
