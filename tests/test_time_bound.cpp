// tracectl's --since and --until: the forms a user types, read against a fixed "now".
#include "common/TimeBound.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using tracectl::BoundEnd;
using tracectl::ParseTimeBound;

// Wednesday 2024-05-01 10:20:30.456, local time.
const Poco::LocalDateTime kNow(2024, 5, 1, 10, 20, 30, 456);

// Folds both results into one string: "refused" when the parser declines, and "unset" if it
// reports success without writing a bound.
std::string Bound(const std::string& i_sText, BoundEnd i_eEnd) {
    std::string sBound = "unset";
    return ParseTimeBound(i_sText, i_eEnd, kNow, sBound) ? sBound : "refused";
}

TEST(TimeBound, ReadsEachFormAtBothEnds) {
    // Since gives the start of the stated unit and Until its last millisecond, so a bare date runs
    // to 23:59:59.999 and a minute to second 59.999. A typed fraction is dropped: 07.250 becomes
    // 07 and 07.999. Ages are subtracted from kNow and keep its time of day, so 45s gives 10:20:30
    // - 45 s = 10:19:45.
    struct Case {
        const char* m_sText;
        const char* m_sSince;
        const char* m_sUntil;
    } const kCases[] = {
        {"2024-04-30", "2024-04-30 00:00:00", "2024-04-30 23:59:59.999"},
        {"2024-04-30 08:15", "2024-04-30 08:15:00", "2024-04-30 08:15:59.999"},
        {"2024-04-30T08:15:07", "2024-04-30 08:15:07", "2024-04-30 08:15:07.999"},
        {"2024-04-30T08:15:07.250", "2024-04-30 08:15:07", "2024-04-30 08:15:07.999"},
        {"2024-04-30 08:15:07,250", "2024-04-30 08:15:07", "2024-04-30 08:15:07.999"},
        {"now", "2024-05-01 10:20:30", "2024-05-01 10:20:30.999"},
        {"today", "2024-05-01 00:00:00", "2024-05-01 23:59:59.999"},
        {"Yesterday", "2024-04-30 00:00:00", "2024-04-30 23:59:59.999"},
        {"tomorrow", "2024-05-02 00:00:00", "2024-05-02 23:59:59.999"},
        {"1h", "2024-05-01 09:20:30", "2024-05-01 09:20:30.999"},
        {"30min", "2024-05-01 09:50:30", "2024-05-01 09:50:30.999"},
        {"45s", "2024-05-01 10:19:45", "2024-05-01 10:19:45.999"},
        {"2d", "2024-04-29 10:20:30", "2024-04-29 10:20:30.999"},
        {"1w", "2024-04-24 10:20:30", "2024-04-24 10:20:30.999"},
        {"3 hours ago", "2024-05-01 07:20:30", "2024-05-01 07:20:30.999"},
        {"-10m", "2024-05-01 10:10:30", "2024-05-01 10:10:30.999"},
        // Across a month (an age is a span of time: one across a change of daylight saving
        // time ends at another clock time, so the cases stay clear of one).
        {"14d", "2024-04-17 10:20:30", "2024-04-17 10:20:30.999"},
    };
    for (const Case& oCase : kCases) {
        EXPECT_EQ(oCase.m_sSince, Bound(oCase.m_sText, BoundEnd::Since)) << oCase.m_sText;
        EXPECT_EQ(oCase.m_sUntil, Bound(oCase.m_sText, BoundEnd::Until)) << oCase.m_sText;
    }
}

TEST(TimeBound, ConvertsAZoneToLocalTime) {
    // The expected local time of 2024-04-30 08:15:00 UTC on this machine, whatever its zone.
    const auto Local = [](int i_iHour, int i_iMinute) {
        // Poco takes the DateTime as UTC and LocalDateTime shifts it to the machine's zone, so the
        // test holds in any zone.
        return Poco::DateTimeFormatter::format(
            Poco::LocalDateTime(Poco::DateTime(2024, 4, 30, i_iHour, i_iMinute)),
            "%Y-%m-%d %H:%M:%S");
    };
    EXPECT_EQ(Local(8, 15), Bound("2024-04-30T08:15:00Z", BoundEnd::Since));
    // The offset is subtracted to reach UTC: 08:15 at +02:00 is 06:15, and 08:15 at -05:30 is
    // 13:45. The last form also has no seconds and no colon in its offset.
    EXPECT_EQ(Local(6, 15), Bound("2024-04-30T08:15:00+02:00", BoundEnd::Since));
    EXPECT_EQ(Local(13, 45), Bound("2024-04-30T08:15-0530", BoundEnd::Since));
}

// Covers dates that do not exist, a zone without a time, a count without a unit or a unit without
// a count, trailing text, and an age of some 270,000 years.
TEST(TimeBound, RefusesWhatIsNoTime) {
    for (const char* sText :
         {"", "bad", "2024-13-01", "2024-04-31", "2024-04-30T25:00", "2024-04-30 10:61",
          "2024-04-30Z", "2024-4-30", "2024-04-30T10", "2024-04-30 10:00:00 trailing", "1",
          "1 fortnight", "h", "1.5h", "99999999d", "now now", "yesterdays", "2024-04-30T08:15:00+2",
          "   "}) {
        // The brackets keep empty and blank inputs visible in a failure message.
        EXPECT_EQ("refused", Bound(sText, BoundEnd::Since)) << "[" << sText << "]";
    }
    // A count far too long for any built-in integer must be refused, not wrapped round to a
    // plausible age or left to throw.
    EXPECT_EQ("refused", Bound(std::string(100000, '1') + "d", BoundEnd::Until));
}

} // namespace
