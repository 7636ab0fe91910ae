// SIGINT and SIGTERM end a recording early: the trace is finished with what was recorded.
#pragma once

namespace tracectl {

/// From now on SIGINT and SIGTERM only note that they came, and SIGXFSZ is ignored, so that a
/// file-size limit is a failed write the trace manager handles, not the end of the process.
void CatchStopSignals();

/// The signal that asked to stop, or 0.
int StopSignal();

/// "SIGINT", "SIGTERM" or the number.
const char* StopSignalName(int i_iSignal);

} // namespace tracectl
