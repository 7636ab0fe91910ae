// The manager's diagnostic stream.
#pragma once

#include "DebugStream.h"
#include "TraceManagerDiagnostics.h"

namespace tracemanager {

/// Source name of the manager's diagnostic lines and of its trace records' location.
constexpr const char* kManagerSource = diagnostics::kManagerSource;

inline DebugStream& ManagerStream() {
    return DebugStream::acqFlux(kManagerSource);
}

/// The manager's stream with a line's "[OPERATION] " prefix written.
inline DebugStream& ManagerLine(const char* i_sOperation) {
    return ManagerStream() << "[" << i_sOperation << "] ";
}

} // namespace tracemanager
