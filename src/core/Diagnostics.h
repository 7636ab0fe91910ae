// The manager's diagnostic stream.
#pragma once

#include "DebugStream.h"

namespace tracemanager {

/// Source name of the manager's diagnostic lines and of its trace records' location.
constexpr const char* kManagerSource = "src/C_TraceManager";

inline DebugStream& ManagerStream() {
    return DebugStream::acqFlux(kManagerSource);
}

} // namespace tracemanager
