// Location information of the manager's trace records: a fixed file and line per call site.
#pragma once

#include "core/Diagnostics.h"

#include <log4cxx/spi/location/locationinfo.h>

namespace tracemanager {

/// Location of a record written by the manager; i_sFunction is the caller's full signature.
inline log4cxx::spi::LocationInfo ManagerLocation(const char* i_sFunction, int i_iLine) {
    return log4cxx::spi::LocationInfo(kManagerSource, "C_TraceManager", i_sFunction, i_iLine);
}

// Line numbers that the records carry, one per call site.
constexpr int kActivateHeaderLine = 155;
constexpr int kDeactivateHeaderLine = 205;
constexpr int kTraceWarnLine = 375;
constexpr int kTraceDebugLine = 379;
constexpr int kTraceInfoLine = 383;

} // namespace tracemanager
