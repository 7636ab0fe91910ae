// The options that name the trace to follow, shared by `tracectl follow` and `view --live`.
#pragma once

#include "FollowLog.h"

#include <string>

namespace CLI {
class App;
}

namespace tracectl {

struct FollowPlaceOptions {
    std::string m_sConfig;
    std::string m_sLogDirectory;
    std::string m_sTraceDirectory;
};

/// --config, --log-dir and --trace-dir, the first two exclusive.
void AddFollowPlaceOptions(CLI::App& io_oCommand, FollowPlaceOptions& io_oOptions);

/// The place the options name; false after printing why there is none.
bool ResolvePlace(const FollowPlaceOptions& i_oOptions, FollowPlace& o_oPlace);

/// "tracectl: following ..." on standard error: where the records are looked for.
void NoteFollowing(const FollowPlace& i_oPlace);

} // namespace tracectl
