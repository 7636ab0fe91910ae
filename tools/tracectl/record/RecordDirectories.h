// The files and directories of a `tracectl record` run, checked and made before anything is
// traced.
#pragma once

#include "RecordOptions.h"
#include "StandardStreams.h"

#include <string>

namespace tracectl {

/// The configuration file is an input like the script: its absence is the same failure.
/// log4cxx reads it by its name, so '-' is copied into a private file that io_oConfig keeps;
/// the option then names it, made absolute. Nothing to do without --config.
bool PrepareConfigFile(RecordOptions& io_oOptions, C_InputPath& io_oConfig, std::string& o_sError);

/// Makes the trace directory, the registry's directory and the upload directory absolute and
/// creates them, and refuses a registry file that is no registry; false with o_sError set.
bool PrepareDirectories(RecordOptions& io_oOptions, std::string& o_sError);

} // namespace tracectl
