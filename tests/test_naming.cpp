// Trace start, the dates and time zone given to the host, and the names of finished trace files.
#include "TestSupport.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/File.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Timestamp.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <utility>

using testsupport::TempDir;
using testsupport::TestManager;

namespace {

// The layout that FixedSeconds parses, so it must match what the fixed start and end date getters
// write. It equals a fresh manager's date format, which lets the same parser read the local start
// date too.
const char* const kFixedFormat = "%Y-%m-%d_%Hh-%Mm-%Ss";

/// Sets the process's time zone for one test and puts the previous one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* i_sZone) {
        // The text is copied before setenv runs, because the pointer from getenv may no longer be
        // valid once the environment changes. The flag keeps an unset TZ apart from an empty one,
        // which the C library treats differently.
        const char* sPrevious = std::getenv("TZ");
        m_bHadZone = sPrevious != nullptr;
        if (m_bHadZone) {
            m_sPrevious = sPrevious;
        }
        setenv("TZ", i_sZone, 1);
        // Makes the C library read the new TZ value; without it, local times could still follow
        // the old zone.
        tzset();
    }
    ~ZoneGuard() {
        if (m_bHadZone) {
            setenv("TZ", m_sPrevious.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Needed again after the restore, or later tests in this process could keep the guard's
        // zone.
        tzset();
    }
    // A copy would restore the zone a second time, possibly while another guard is in force.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool m_bHadZone = false;
    std::string m_sPrevious;
};

/// Seconds since the epoch of a text in the fixed layout, read as it stands (no zone applied).
std::time_t FixedSeconds(const std::string& i_sText) {
    // The parser needs somewhere to put a zone, but the layout has none, so the value is ignored.
    // Both local and UTC texts are read as if they were UTC, so subtracting two results gives the
    // difference between their clock readings.
    int iZone = 0;
    return Poco::DateTimeParser::parse(kFixedFormat, i_sText, iZone).timestamp().epochTime();
}

Poco::Timestamp Utc(int i_iYear, int i_iMonth, int i_iDay, int i_iHour, int i_iMinute,
                    int i_iSecond) {
    return Poco::DateTime(i_iYear, i_iMonth, i_iDay, i_iHour, i_iMinute, i_iSecond).timestamp();
}

/// One file-name case: the pattern, brand, internal name and date format, and the name built.
struct NameCase {
    const char* sPattern;
    const char* sBrand;
    const char* sIntName;
    const char* sDateFormat;
    const char* sExpected;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// maintain. Each case gets a fresh manager, so no setting carries over to the next.
template <std::size_t N> void ExpectNames(const NameCase (&i_aCases)[N]) {
    for (const NameCase& oCase : i_aCases) {
        TestManager oManager;
        oManager.SetTraceFilenameFormat(oCase.sPattern);
        oManager.SetTraceDateFormat(oCase.sDateFormat);
        EXPECT_EQ(oCase.sExpected, oManager.BuildNewFileName(oCase.sBrand, oCase.sIntName))
            << "pattern [" << oCase.sPattern << "] brand [" << oCase.sBrand << "] name ["
            << oCase.sIntName << "] date format [" << oCase.sDateFormat << "]";
    }
}

} // namespace

TEST(TraceDates, StartDatesFollowLocalTimeAndUtcAtConstruction) {
    // Five and a half hours east of UTC, without daylight saving.
    ZoneGuard oZone("XYZ-05:30");
    // The construction time is unknown, so it is bracketed by whole seconds read just before and
    // just after it.
    const std::time_t iBefore = Poco::Timestamp().epochTime();
    TestManager oManager;
    const std::time_t iAfter = Poco::Timestamp().epochTime();

    std::string sLocal;
    std::string sUtc;
    oManager.GetTraceStartDate(sLocal);
    oManager.GetTraceFixedStartDate(sUtc);

    const std::time_t iUtc = FixedSeconds(sUtc);
    EXPECT_LE(iBefore, iUtc);
    EXPECT_GE(iAfter, iUtc);
    // The two fields are read from the clock one after the other; a second may tick between.
    const std::time_t iOffset = FixedSeconds(sLocal) - iUtc;
    // Five and a half hours are 19800 seconds, so the offset may be 19800 or, if a second ticks
    // between the two clock readings, 19801.
    EXPECT_LE(5 * 3600 + 30 * 60, iOffset);
    EXPECT_GE(5 * 3600 + 30 * 60 + 1, iOffset);
}

TEST(TraceDates, OnlyTheStartDateFollowsTheDateFormat) {
    TestManager oManager;
    // The two fields are fixed one hour apart whatever the machine's zone, so the hour in each
    // result tells which field the getter read: 13 for the UTC timestamp, 14 for the local time.
    oManager.m_oStartTimestamp = Utc(2011, 3, 7, 13, 5, 9);
    oManager.m_oStartDateTime = Poco::LocalDateTime(2011, 3, 7, 14, 5, 9);

    std::string sDate;
    oManager.GetTraceStartDate(sDate);
    EXPECT_EQ("2011-03-07_14h-05m-09s", sDate);
    oManager.GetTraceFixedStartDate(sDate);
    EXPECT_EQ("2011-03-07_13h-05m-09s", sDate);

    // The slashes and colons come back unchanged: the clean-up applied to file names does not
    // touch the start date given to the host.
    oManager.SetTraceDateFormat("%d/%m/%Y %H:%M:%S");
    oManager.GetTraceStartDate(sDate);
    EXPECT_EQ("07/03/2011 14:05:09", sDate);
    oManager.GetTraceFixedStartDate(sDate);
    EXPECT_EQ("2011-03-07_13h-05m-09s", sDate);
}

TEST(TraceDates, UpdateStartDateRenewsBothFields) {
    TestManager oManager;
    // Both fields are moved back to 2001, so either one left out of the update shows up in its own
    // getter.
    oManager.m_oStartTimestamp = Utc(2001, 1, 1, 0, 0, 0);
    oManager.m_oStartDateTime = Poco::LocalDateTime(2001, 1, 1, 0, 0, 0);
    // A year-only format keeps the comparison at the end from failing when a second ticks between
    // the update and the check.
    oManager.SetTraceDateFormat("%Y");

    const std::time_t iBefore = Poco::Timestamp().epochTime();
    oManager.UpdateStartDate();
    const std::time_t iAfter = Poco::Timestamp().epochTime();

    std::string sDate;
    oManager.GetTraceFixedStartDate(sDate);
    EXPECT_LE(iBefore, FixedSeconds(sDate));
    EXPECT_GE(iAfter, FixedSeconds(sDate));
    oManager.GetTraceStartDate(sDate);
    EXPECT_EQ(Poco::DateTimeFormatter::format(Poco::LocalDateTime(), "%Y"), sDate);
}

TEST(TraceDates, FixedEndDateIsTheCurrentInstantInUtc) {
    // This zone lies five hours west of UTC, so an end date written in local time would miss the
    // window below by 18000 seconds.
    ZoneGuard oZone("XYZ+05");
    TestManager oManager;
    // With the start in 2001, an end date taken from the start field would fail. The last check
    // shows that asking for the end date leaves the start as it was.
    oManager.m_oStartTimestamp = Utc(2001, 1, 1, 0, 0, 0);

    const std::time_t iBefore = Poco::Timestamp().epochTime();
    std::string sEnd;
    oManager.GetTraceFixedEndDate(sEnd);
    const std::time_t iAfter = Poco::Timestamp().epochTime();

    EXPECT_LE(iBefore, FixedSeconds(sEnd));
    EXPECT_GE(iAfter, FixedSeconds(sEnd));
    std::string sStart;
    oManager.GetTraceFixedStartDate(sStart);
    EXPECT_EQ("2001-01-01_00h-00m-00s", sStart);
}

TEST(TraceDates, TimeZoneIsTheIsoDesignatorOfTheLocalOffset) {
    // A POSIX TZ value gives the hours to add to local time to reach UTC, so its sign is the
    // opposite of the ISO one: "XYZ+03:30" is west of Greenwich and gives "-03:30". The cases with
    // minutes show that the offset isn't rounded to hours.
    const struct {
        const char* sZone;
        const char* sExpected;
    } aCases[] = {
        {"UTC0", "+00:00"},      {"XYZ-01", "+01:00"},    {"XYZ+05", "-05:00"},
        {"XYZ-05:45", "+05:45"}, {"XYZ+03:30", "-03:30"},
    };
    for (const auto& oCase : aCases) {
        ZoneGuard oZone(oCase.sZone);
        TestManager oManager;
        std::string sZone;
        oManager.GetTimeZone(sZone);
        EXPECT_EQ(oCase.sExpected, sZone) << oCase.sZone;
    }
}

TEST(TraceDates, EveryGetterReplacesItsOutput) {
    TestManager oManager;
    oManager.m_oStartTimestamp = Utc(2011, 3, 7, 13, 5, 9);
    oManager.m_oStartDateTime = Poco::LocalDateTime(2011, 3, 7, 14, 5, 9);
    // The end date depends on the clock, so only its shape can be checked. regex_match must cover
    // the whole text, so leftover "previous text" in front would fail.
    const std::regex oFixed("\\d{4}-\\d{2}-\\d{2}_\\d{2}h-\\d{2}m-\\d{2}s");

    std::string sOut = "previous text";
    oManager.GetTraceStartDate(sOut);
    EXPECT_EQ("2011-03-07_14h-05m-09s", sOut);
    sOut = "previous text";
    oManager.GetTraceFixedStartDate(sOut);
    EXPECT_EQ("2011-03-07_13h-05m-09s", sOut);
    sOut = "previous text";
    oManager.GetTraceFixedEndDate(sOut);
    EXPECT_TRUE(std::regex_match(sOut, oFixed)) << sOut;
    sOut = "previous text";
    oManager.GetTimeZone(sOut);
    EXPECT_TRUE(std::regex_match(sOut, std::regex("[+-]\\d{2}:\\d{2}"))) << sOut;
}

TEST(TraceFileNames, VehicleAndDateGiveTheName) {
    TestManager oManager;
    oManager.SetTraceFilenameFormat("%B_%V_%D");
    // A format without conversion specifiers stands for the date 2011-03-07 14:05:09.
    oManager.SetTraceDateFormat("2011-03-07_14h-05m-09s");
    // The pattern's own underscores join the parts; the clean-up turns the space of "Make One"
    // into a hyphen and the slash of "X/12" into an underscore.
    EXPECT_EQ("Make-One_X_12_2011-03-07_14h-05m-09s",
              oManager.BuildNewFileName("Make One", "X/12"));
}

TEST(TraceFileNames, DateIsTheCurrentLocalTimeNotTheTraceStart) {
    TestManager oManager;
    oManager.SetTraceFilenameFormat("%B_%V_%D");
    // A name built from the trace start would carry the year 2001 and match neither of the texts
    // below.
    oManager.m_oStartDateTime = Poco::LocalDateTime(2001, 1, 1, 0, 0, 0);

    const std::string sBefore =
        Poco::DateTimeFormatter::format(Poco::LocalDateTime(), oManager.GetTraceDateFormat());
    const std::string sName = oManager.BuildNewFileName("Make One", "X/12");
    const std::string sAfter =
        Poco::DateTimeFormatter::format(Poco::LocalDateTime(), oManager.GetTraceDateFormat());

    // The second may change while the name is built, so the date formatted before or the one
    // formatted after is accepted.
    EXPECT_TRUE(sName == "Make-One_X_12_" + sBefore || sName == "Make-One_X_12_" + sAfter) << sName;
    EXPECT_TRUE(std::regex_match(
        sName, std::regex("Make-One_X_12_\\d{4}-\\d{2}-\\d{2}_\\d{2}h-\\d{2}m-\\d{2}s")))
        << sName;
}

TEST(TraceFileNames, ReplacementsAndCleanUpTable) {
    const NameCase aCases[] = {
        {"", "Brand", "Name", "date", ""},
        {"%B-%V", "", "", "date", "VehBrand-VehIntName"},
        {"%B%B", "Ab", "x", "date", "AbAb"},
        {"%V.%V", "b", "In", "date", "In.In"},
        {"a:b?c", "b", "n", "date", "a_b_c"},
        {"\\/:*?<>|", "b", "n", "date", "________"},
        {"%B", "a\\b/c:d*e?f<g>h|i", "n", "date", "a_b_c_d_e_f_g_h_i"},
        {"%D", "b", "n", "day one", "day-one"},
        {"%B %V", "A B", "C  D", "date", "A-B-C--D"},
        // Other % sequences stay as they are.
        {"%X%%B%b%", "v", "n", "date", "%X%v%b%"},
        // A value that brings in a token of a later pass gets it replaced by that pass.
        {"%B", "%V", "Inner", "date", "Inner"},
        {"%B", "%V_%D", "Inner", "day", "Inner_day"},
        {"%V", "b", "%D", "day", "day"},
        // A brand ending in % placed before a V of the pattern forms a token for the next pass.
        {"%BV", "x%", "n", "date", "xn"},
    };
    ExpectNames(aCases);
}

TEST(TraceFileNames, ValuesHoldingTheirOwnTokenEndThePass) {
    // Each pass goes on behind the text it has just inserted; rescanning it would never end for a
    // brand of "%B". In the last case the first pass gives "%B%V%D%V%D", the second puts "%V%D"
    // for both %V, giving "%B%V%D%D%V%D%D", and the third replaces each %D with the date text
    // "%D", which changes nothing.
    const NameCase aCases[] = {
        {"%B", "%B", "n", "d", "%B"},
        {"%B%B", "%B%B", "n", "d", "%B%B%B%B"},
        {"%B-%B", "x%B%Bx", "n", "d", "x%B%Bx-x%B%Bx"},
        // The inserted text and the pattern's following B form "%B": not scanned again.
        {"%BB", "x%", "n", "d", "x%B"},
        {"%%B", "B", "n", "d", "%B"},
        {"%V", "b", "%V", "d", "%V"},
        {"%V%V", "b", "a%V%", "d", "a%V%a%V%"},
        {"%VV", "b", "%", "d", "%V"},
        // POCO writes "%%" as "%", so this date text is "%D" itself.
        {"%D", "b", "n", "%%D", "%D"},
        {"%D%D", "b", "n", "x%%D", "x%Dx%D"},
        {"%DD", "b", "n", "%%", "%D"},
        {"%B%V%D", "%B%V%D", "%V%D", "%%D", "%B%V%D%D%V%D%D"},
    };
    ExpectNames(aCases);
}

TEST(TraceFileNames, UploadNameUsesTheFileModificationTimeInUtc) {
    // Local time is one hour ahead of UTC here, so a name built from local time would show hour 14
    // instead of 13.
    ZoneGuard oZone("XYZ-01");
    TempDir oDir;
    const std::string sPath = oDir.file("Trace.xml");
    testsupport::WriteFile(sPath, "<trace/>");
    // Set after the file is written, because writing would renew the modification time.
    Poco::File(sPath).setLastModified(Utc(2011, 3, 7, 13, 5, 9));

    const TestManager oManager;
    // An empty identifier is replaced by a fixed text of a V followed by X's, so the name keeps
    // its usual form.
    EXPECT_EQ("VXXXXXXXXXXXXXXXX_2011_03_07_13_05_09", oManager.BuildFTPTraceFileName("", sPath));
    EXPECT_EQ("VF1ABC_2011_03_07_13_05_09", oManager.BuildFTPTraceFileName("VF1ABC", sPath));
}

// A VIN comes from the vehicle: whatever it holds, the upload name stays one plain file name.
TEST(TraceFileNames, UploadNameCleansAHostileIdentifier) {
    TempDir oDir;
    const std::string sPath = oDir.file("Trace.xml");
    testsupport::WriteFile(sPath, "<trace/>");
    Poco::File(sPath).setLastModified(Utc(2011, 3, 7, 13, 5, 9));
    const TestManager oManager;
    // The control-character case gives its length, 12, because the string would otherwise end at
    // the embedded NUL and lose "end"; its six control bytes become six underscores. Dots are
    // replaced only when they are the whole identifier: ".." gives "__", but "../../ESCAPED" keeps
    // its dots and loses its slashes. The accented letter passes through unchanged.
    const std::pair<std::string, std::string> aCases[] = {
        {"../../ESCAPED", ".._.._ESCAPED"},
        {"/abs/path", "_abs_path"},
        {"a\\b", "a_b"},
        {"..", "__"},
        {".", "_"},
        {"WVW ZZZ/1K\\x:", "WVW-ZZZ_1K_x_"},
        {std::string("ctl\x01\n\r\t\x7f\0end", 12), "ctl______end"},
        {"*?<>|", "_____"},
        {"", "VXXXXXXXXXXXXXXXX"},
        {"VF1 Mégane", "VF1-Mégane"},
    };
    for (const auto& oCase : aCases) {
        const std::string sName = oManager.BuildFTPTraceFileName(oCase.first, sPath);
        EXPECT_EQ(oCase.second + "_2011_03_07_13_05_09", sName) << "VIN [" << oCase.first << "]";
        // Checks the whole name, date part included, for path separators and colons.
        EXPECT_EQ(std::string::npos, sName.find_first_of("/\\:")) << sName;
    }
}

TEST(TraceFileNames, UploadNameOfAMissingFileUsesTheCurrentTime) {
    TempDir oDir;
    const TestManager oManager;
    const std::string sFormat = "%Y_%m_%d_%H_%M_%S";
    // A path to a file that was never created and an empty path must both fall back to the clock
    // instead of failing.
    for (const std::string& sPath : {oDir.file("missing.xml"), std::string()}) {
        // Poco formats a Timestamp in UTC, so the fallback is expected in UTC as well, like the
        // modification time it replaces.
        const std::string sBefore = Poco::DateTimeFormatter::format(Poco::Timestamp(), sFormat);
        const std::string sName = oManager.BuildFTPTraceFileName("VF1ABC", sPath);
        const std::string sAfter = Poco::DateTimeFormatter::format(Poco::Timestamp(), sFormat);
        EXPECT_TRUE(sName == "VF1ABC_" + sBefore || sName == "VF1ABC_" + sAfter)
            << "path [" << sPath << "] gives " << sName;
    }
}
