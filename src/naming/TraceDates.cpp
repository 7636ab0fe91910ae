// STUB: trace dates, to be written.
#include "C_TraceManager.h"
void C_TraceManager::UpdateStartDate() {}
void C_TraceManager::GetTraceStartDate(std::string&) {}
void C_TraceManager::GetTraceFixedStartDate(std::string&) {}
void C_TraceManager::GetTraceFixedEndDate(std::string&) {}
void C_TraceManager::GetTimeZone(std::string&) {}
