// The time a --since or --until option names: an ISO 8601 date or time, or one relative to now.
#pragma once

#include <Poco/LocalDateTime.h>

#include <string>

namespace tracectl {

/// Which end of a time range a bound is: a lower one takes in the whole second it names from
/// its start, an upper one to its end.
enum class BoundEnd { Since, Until };

/// Reads i_sText as a bound, in local time as the records are written:
/// - ISO 8601: YYYY-MM-DD, then optionally T or a blank and HH:MM, :SS, a fraction, and Z or
///   a zone offset (+HH:MM, +HHMM), which is converted to local time;
/// - relative to i_oNow: "now", "today", "yesterday", "tomorrow", or a count and a unit (s,
///   sec, min, m, h, hour, d, day, w, week, plurals too) that far back, "1h" or "30min ago".
/// A date or a day word alone takes in the whole day, a time without seconds the whole minute.
/// o_sBound: "YYYY-MM-DD HH:MM:SS" for Since, "YYYY-MM-DD HH:MM:SS.999" for Until, so that a
/// record time compares as text. False for anything else, o_sBound then unchanged.
bool ParseTimeBound(const std::string& i_sText, BoundEnd i_eEnd, const Poco::LocalDateTime& i_oNow,
                    std::string& o_sBound);

/// The same relative to the current time.
bool ParseTimeBound(const std::string& i_sText, BoundEnd i_eEnd, std::string& o_sBound);

/// What ParseTimeBound reads, for messages: "(expected YYYY-MM-DD[THH:MM[:SS]], ...)".
extern const char kTimeBoundForms[];

} // namespace tracectl
