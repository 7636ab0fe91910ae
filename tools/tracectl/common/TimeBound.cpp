// --since and --until: ISO 8601 through POCO's parser, and times relative to now.
#include "TimeBound.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Timespan.h>

#include <cctype>
#include <regex>

namespace tracectl {

const char kTimeBoundForms[] =
    "expected YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM], now, today, yesterday, or an age as 30min, "
    "1h, 2d";

namespace {

constexpr char kSecondFormat[] = "%Y-%m-%d %H:%M:%S";

// How much of the day or minute a bound names, which its Until end stretches to cover.
enum class Precision { Day, Minute, Second };

std::string Format(const Poco::LocalDateTime& i_oTime, Precision i_ePrecision, BoundEnd i_eEnd) {
    Poco::LocalDateTime oTime = i_oTime;
    if (i_eEnd == BoundEnd::Until) {
        // The last second of the day or minute the bound names.
        const int iHour = i_ePrecision == Precision::Day ? 23 : oTime.hour();
        const int iMinute = i_ePrecision == Precision::Day ? 59 : oTime.minute();
        const int iSecond = i_ePrecision == Precision::Second ? oTime.second() : 59;
        oTime.assign(oTime.year(), oTime.month(), oTime.day(), iHour, iMinute, iSecond);
        return Poco::DateTimeFormatter::format(oTime, kSecondFormat) + ".999";
    }
    if (i_ePrecision == Precision::Day) {
        oTime.assign(oTime.year(), oTime.month(), oTime.day());
    }
    return Poco::DateTimeFormatter::format(oTime, kSecondFormat);
}

std::string Lower(const std::string& i_sText) {
    std::string sLower;
    for (char c : i_sText) {
        sLower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return sLower;
}

// Seconds in a unit of an age; 0 for no unit.
long UnitSeconds(const std::string& i_sUnit) {
    static const struct {
        const char* m_sName;
        long m_lSeconds;
    } kUnits[] = {{"s", 1},        {"sec", 1},       {"secs", 1},      {"second", 1},
                  {"seconds", 1},  {"m", 60},        {"min", 60},      {"mins", 60},
                  {"minute", 60},  {"minutes", 60},  {"h", 3600},      {"hour", 3600},
                  {"hours", 3600}, {"d", 86400},     {"day", 86400},   {"days", 86400},
                  {"w", 604800},   {"week", 604800}, {"weeks", 604800}};
    for (const auto& oUnit : kUnits) {
        if (i_sUnit == oUnit.m_sName) {
            return oUnit.m_lSeconds;
        }
    }
    return 0;
}

bool ParseRelative(const std::string& i_sText, BoundEnd i_eEnd, const Poco::LocalDateTime& i_oNow,
                   std::string& o_sBound) {
    const std::string sText = Lower(i_sText);
    const Poco::Timespan oDay(1, 0, 0, 0, 0);
    if (sText == "now") {
        o_sBound = Format(i_oNow, Precision::Second, i_eEnd);
        return true;
    }
    if (sText == "today" || sText == "yesterday" || sText == "tomorrow") {
        Poco::LocalDateTime oDate = i_oNow;
        if (sText == "yesterday") {
            oDate -= oDay;
        } else if (sText == "tomorrow") {
            oDate += oDay;
        }
        o_sBound = Format(oDate, Precision::Day, i_eEnd);
        return true;
    }
    // A count of at most six digits keeps the product within the calendar POCO can hold.
    static const std::regex oAge(R"(-?(\d{1,6}) ?([a-z]+)(?: ago)?)");
    std::smatch oMatch;
    if (!std::regex_match(sText, oMatch, oAge)) {
        return false;
    }
    const long lUnit = UnitSeconds(oMatch[2].str());
    if (lUnit == 0) {
        return false;
    }
    const Poco::Timespan oAgeSpan(std::stol(oMatch[1].str()) * lUnit, 0);
    o_sBound = Format(i_oNow - oAgeSpan, Precision::Second, i_eEnd);
    return true;
}

bool ParseIso(const std::string& i_sText, BoundEnd i_eEnd, std::string& o_sBound) {
    // The shape is checked here, as POCO's parser takes what it can from a longer text; POCO
    // then checks the values (a 31st of April, an hour 25) and reads the zone.
    static const std::regex oIso(
        R"((\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2})(:\d{2}(?:[.,]\d{1,9})?)?)"
        R"((Z|[+-]\d{2}:?\d{2})?)?)");
    std::smatch oMatch;
    if (!std::regex_match(i_sText, oMatch, oIso)) {
        return false;
    }
    const Precision ePrecision = !oMatch[2].matched   ? Precision::Day
                                 : !oMatch[3].matched ? Precision::Minute
                                                      : Precision::Second;
    std::string sSeconds = oMatch[3].matched ? oMatch[3].str().substr(0, 3) : ":00";
    std::string sZone = oMatch[4].str();
    if (sZone.size() == 5) {
        sZone.insert(3, ":");
    }
    const std::string sNormal = oMatch[1].str() + " " +
                                (oMatch[2].matched ? oMatch[2].str() : "00:00") + sSeconds +
                                (sZone.empty() ? "" : sZone);
    Poco::DateTime oParsed;
    int iZone = 0;
    if (!Poco::DateTimeParser::tryParse(sZone.empty() ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M:%S%z",
                                        sNormal, oParsed, iZone)) {
        return false;
    }
    if (sZone.empty()) {
        o_sBound = Format(Poco::LocalDateTime(oParsed.year(), oParsed.month(), oParsed.day(),
                                              oParsed.hour(), oParsed.minute(), oParsed.second()),
                          ePrecision, i_eEnd);
        return true;
    }
    // The parsed time is the clock of its zone: UTC first, then this machine's local time.
    oParsed.makeUTC(iZone);
    o_sBound = Format(Poco::LocalDateTime(oParsed), ePrecision, i_eEnd);
    return true;
}

} // namespace

bool ParseTimeBound(const std::string& i_sText, BoundEnd i_eEnd, const Poco::LocalDateTime& i_oNow,
                    std::string& o_sBound) {
    // Longer than any form: no regular expression runs over a pasted page.
    if (i_sText.empty() || i_sText.size() > 64) {
        return false;
    }
    return ParseIso(i_sText, i_eEnd, o_sBound) || ParseRelative(i_sText, i_eEnd, i_oNow, o_sBound);
}

bool ParseTimeBound(const std::string& i_sText, BoundEnd i_eEnd, std::string& o_sBound) {
    return ParseTimeBound(i_sText, i_eEnd, Poco::LocalDateTime(), o_sBound);
}

} // namespace tracectl
