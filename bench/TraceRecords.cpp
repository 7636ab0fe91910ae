// Realistic trace records for the benchmarks.
#include "TraceRecords.h"

#include <cstdio>

namespace bench {

namespace {

// AppendRecord indexes this table directly with Below(6), without the modulo of Pick, so the bound
// there must not exceed the number of entries.
const char* const kEcus[] = {"EngineControl", "Transmission", "Brakes",
                             "Airbag",        "BodyControl",  "Instrument"};
const char* const kSteps[] = {"ReadIdentification", "ReadFaultCodes", "ClearFaultCodes",
                              "ReadLiveData",       "ActuatorTest",   "Coding",
                              "SoftwareCheck"};
// Runs parallel to kUnits: one index picks both, so 1 gives EngineSpeed in rpm. Add or reorder
// entries in both tables together.
const char* const kValues[] = {"CoolantTemperature", "EngineSpeed",  "BatteryVoltage",
                               "IntakeAirPressure",  "VehicleSpeed", "OilTemperature"};
// Units in UTF-8, as the engine writes them.
const char* const kUnits[] = {"\xC2\xB0"
                              "C",
                              "rpm",
                              "V",
                              "kPa",
                              "km/h",
                              "\xC2\xB0"
                              "C"};
// Escaped here because AppendRecord copies the text into a quoted attribute as it stands.
const char* const kFaults[] = {
    "Coolant temperature sensor circuit low &amp; intermittent",
    "Throttle position sensor &quot;A&quot; range/performance",
    "Battery voltage &lt; 11 V during cranking",
    "Camshaft position sensor: signal implausible",
};
// The literal is split before the C because a hexadecimal escape takes in every hex digit after
// it, and C is one.
const char* const kAlerts[] = {
    "Coolant temperature sensor out of range &gt; 120 \xC2\xB0"
    "C",
    "Communication lost with ECU Brakes",
    "Session aborted by the operator",
};
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

// N is deduced from the table, and the modulo keeps an index in range if the table shrinks. A
// longer table also needs a larger bound at the call, or its new entries are not drawn.
template <std::size_t N>
const char* Pick(const char* const (&i_aItems)[N], std::uint32_t i_uiIndex) {
    return i_aItems[i_uiIndex % N];
}

} // namespace

const std::string& WrittenMessage() {
    // The length adds up as 77 for the start tag, 62 for 21 spaced hex bytes and 11 for the end
    // tag: 150. An edit must keep that sum.
    static const std::string sMessage =
        "<Response session=\"Session-0001\" time=\"10:31:07.218\" ecu=\"07E8\" service=\"62\">"
        "62 F1 90 56 46 31 41 42 43 44 45 46 30 31 32 33 34 35 36 37 38</Response>";
    return sMessage;
}

std::string HeaderRecords() {
    return "<Engine name=\"DiagnosticEngine\" version=\"4.2.1\" build=\"2024.05.02-1834\"/>\n"
           "<Station id=\"WS-0042\" site=\"Workshop 7\" operator=\"operator-17\"/>\n"
           "<Vehicle brand=\"Make One\" model=\"X12\" vin=\"VF1ABCDEF01234567\" "
           "mileage=\"84211\" unit=\"km\"/>\n"
           "<Configuration language=\"en-GB\" timezone=\"+01:00\" database=\"DB-2024-04\"/>\n";
}

// The multiplication wraps modulo 2^64. Seed 0 still gives a non-zero state, the addend, which
// matters because xorshift cannot leave zero. The clock starts at 10:00:00.000.
RecordGenerator::RecordGenerator(std::uint64_t i_uiSeed)
    : m_uiState(i_uiSeed * 6364136223846793005ULL + 1442695040888963407ULL),
      m_uiMilliseconds(10ULL * 3600 * 1000), m_uiSession(1) {}

std::uint32_t RecordGenerator::Next() {
    // xorshift64*: fast and good enough to vary the records.
    m_uiState ^= m_uiState >> 12;
    m_uiState ^= m_uiState << 25;
    m_uiState ^= m_uiState >> 27;
    // The product is only the output, the state keeps the unmultiplied value. The upper half is
    // returned because its bits are the better mixed ones.
    return static_cast<std::uint32_t>((m_uiState * 2685821657736338717ULL) >> 32);
}

void RecordGenerator::AppendTime(std::string& io_sOut) {
    // Moves on by 1 to 40 ms, so two timed records in a row do not share a time.
    m_uiMilliseconds += 1 + Below(40);
    // Only the printed time wraps at midnight, the counter runs on. For example 36061007 ms prints
    // as 10:01:01.007.
    const std::uint64_t uiMs = m_uiMilliseconds % (24ULL * 3600 * 1000);
    char aTime[16];
    std::snprintf(aTime, sizeof aTime, "%02u:%02u:%02u.%03u", static_cast<unsigned>(uiMs / 3600000),
                  static_cast<unsigned>(uiMs / 60000 % 60), static_cast<unsigned>(uiMs / 1000 % 60),
                  static_cast<unsigned>(uiMs % 1000));
    io_sOut += " session=\"Session-000";
    // Adds a single digit, so the session number must stay below 10; AppendRecord draws 1 to 4.
    io_sOut += static_cast<char>('0' + m_uiSession);
    io_sOut += "\" time=\"";
    io_sOut += aTime;
    io_sOut += '"';
}

void RecordGenerator::AppendHex(std::string& io_sOut, std::uint32_t i_uiBytes) {
    for (std::uint32_t i = 0; i < i_uiBytes; ++i) {
        const std::uint32_t uiByte = Below(256);
        // The blank goes between bytes only: n bytes take 3n - 1 characters, and 0 bytes append
        // nothing.
        if (i != 0) {
            io_sOut += ' ';
        }
        // High half first: 0xB7 gives 'B', then '7'.
        io_sOut += kHex[uiByte >> 4];
        io_sOut += kHex[uiByte & 15];
    }
}

void RecordGenerator::AppendRecord(std::string& io_sOut) {
    // About one record in 200 draws the session anew, possibly the same one again.
    if (Below(200) == 0) {
        m_uiSession = 1 + Below(4);
    }
    // The thresholds are cumulative percentages: below 15 is a step, 15 to 34 a request, 35 to 59
    // a response, and so on to 90 to 99 for enciphered messages. Adding, removing or moving a draw
    // changes the later records of the same seed.
    const std::uint32_t uiKind = Below(100);
    const std::uint32_t uiEcu = Below(6);
    if (uiKind < 15) {
        io_sOut += "<Step";
        AppendTime(io_sOut);
        io_sOut += " name=\"";
        io_sOut += Pick(kSteps, Below(7));
        io_sOut += "\" ecu=\"";
        io_sOut += kEcus[uiEcu];
        io_sOut += Below(10) == 0 ? "\" result=\"NOK\"/>" : "\" result=\"OK\"/>";
    } else if (uiKind < 35) {
        io_sOut += "<Request";
        AppendTime(io_sOut);
        io_sOut += " ecu=\"07E";
        io_sOut += kHex[uiEcu];
        io_sOut += "\" service=\"22\">22 ";
        AppendHex(io_sOut, 2);
        io_sOut += "</Request>";
    } else if (uiKind < 60) {
        io_sOut += "<Response";
        AppendTime(io_sOut);
        io_sOut += " ecu=\"07E";
        // Replies use the request identifier plus 8: 07E0 to 07E5 become 07E8 to 07ED. The ECU is
        // drawn per record, so a response need not match the request before it.
        io_sOut += kHex[uiEcu + 8];
        io_sOut += "\" service=\"62\">62 ";
        AppendHex(io_sOut, 4 + Below(40));
        io_sOut += "</Response>";
    } else if (uiKind < 75) {
        const std::uint32_t uiValue = Below(6);
        char aNumber[16];
        std::snprintf(aNumber, sizeof aNumber, "%u.%u", Below(1000), Below(10));
        io_sOut += "<Value";
        AppendTime(io_sOut);
        io_sOut += " name=\"";
        io_sOut += kValues[uiValue];
        io_sOut += "\" unit=\"";
        io_sOut += kUnits[uiValue];
        io_sOut += "\">";
        io_sOut += aNumber;
        io_sOut += "</Value>";
    } else if (uiKind < 80) {
        char aCode[8];
        // Below(3000) keeps the number to four digits, so the code takes five characters and its
        // terminator.
        std::snprintf(aCode, sizeof aCode, "P%04u", Below(3000));
        io_sOut += "<Fault";
        AppendTime(io_sOut);
        io_sOut += " ecu=\"";
        io_sOut += kEcus[uiEcu];
        io_sOut += "\" code=\"";
        io_sOut += aCode;
        io_sOut += Below(3) == 0 ? "\" state=\"pending\" text=\"" : "\" state=\"stored\" text=\"";
        io_sOut += Pick(kFaults, Below(4));
        io_sOut += "\"/>";
    } else if (uiKind < 85) {
        io_sOut += "<EcuText";
        AppendTime(io_sOut);
        // The bare '<' and '&' are legal inside CDATA, and hex digits and blanks cannot form the
        // "]]>" that would end it.
        io_sOut += "><![CDATA[SW ";
        AppendHex(io_sOut, 3);
        io_sOut += " <calibration> & checksum ";
        AppendHex(io_sOut, 2);
        io_sOut += "]]></EcuText>";
    } else if (uiKind < 90) {
        // Alerts carry no session or time, so the clock does not advance.
        io_sOut += "<Alert>";
        io_sOut += Pick(kAlerts, Below(3));
        io_sOut += "</Alert>";
    } else {
        // An enciphered message: "VX1:" and base64 of nonce, ciphertext and tag.
        io_sOut += "VX1:";
        // Rounds 80 to 199 bytes up to groups of three, four characters each: 80 bytes give 4 *
        // (82 / 3) = 108.
        const std::uint32_t uiChars = 4 * ((24 + 16 + 40 + Below(120) + 2) / 3);
        // Stops two characters short, leaving room for the ending: 106 drawn plus 2 make 108.
        for (std::uint32_t i = 0; i + 2 < uiChars; ++i) {
            io_sOut += kBase64[Below(64)];
        }
        io_sOut += Below(2) == 0 ? "==" : "A=";
    }
    // GenerateRecordsChild removes exactly this last character before it adds its fault, so each
    // kind must end with one line feed.
    io_sOut += '\n';
}

} // namespace bench
