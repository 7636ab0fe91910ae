// The one text line of a record in the terminal, shared by follow and show.
#pragma once

#include "RecordModel.h"

#include <string>

namespace tracectl {

/// The rank of a level name: TRACE 0, DEBUG 1, INFO 2, WARN (or WARNING) 3, ERROR 4, FATAL 5, in
/// any case; -1 for anything else.
int LevelRank(std::string i_sLevel);

/// A record as one line: "time level session logger [marks] text", each field escaped for a
/// terminal and "-" when empty; a header record as "header MARKUP"; a record of which nothing
/// but its text is known as its text alone. The text's own line feeds are kept, indented.
std::string RecordLine(const TraceRecord& i_oRecord);

} // namespace tracectl
