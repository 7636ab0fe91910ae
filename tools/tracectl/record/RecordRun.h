// One `tracectl record` run, from checked options to its exit code.
#pragma once

#include "RecordOptions.h"

namespace tracectl {

/// Reads the script, prepares the directories and the configuration, runs the trace and tells
/// its outcome; answers the exit code. The options are checked and given their defaults.
int RunRecord(RecordOptions& io_oOptions);

} // namespace tracectl
