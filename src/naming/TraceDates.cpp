// The trace start and the dates and time zone handed to the host as text.
#include "C_TraceManager.h"

#include "naming/TraceDateFormats.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Timezone.h>

// Keeps the trace start twice, as a UTC timestamp and as local time, and turns it into text on
// request. UpdateStartDate has to run before the start getters for them to describe the new trace;
// the end date is simply the moment of the call.
void C_TraceManager::UpdateStartDate() {
    m_oStartTimestamp = Poco::Timestamp();
    m_oStartDateTime = Poco::LocalDateTime();
}

void C_TraceManager::GetTraceStartDate(std::string& o_sDate) {
    o_sDate = Poco::DateTimeFormatter::format(m_oStartDateTime, m_sTraceDateFormat);
}

void C_TraceManager::GetTraceFixedStartDate(std::string& o_sDate) {
    o_sDate = Poco::DateTimeFormatter::format(m_oStartTimestamp, tracemanager::kFixedDateFormat);
}

void C_TraceManager::GetTraceFixedEndDate(std::string& o_sDate) {
    o_sDate = Poco::DateTimeFormatter::format(Poco::Timestamp(), tracemanager::kFixedDateFormat);
}

void C_TraceManager::GetTimeZone(std::string& o_sTimeZone) {
    o_sTimeZone = Poco::DateTimeFormatter::tzdISO(Poco::Timezone::tzd());
}
