// Realistic trace records for the benchmarks: what a diagnostic engine writes during a session.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

/// A content record of exactly 150 bytes: one diagnostic response, as the engine traces it.
const std::string& WrittenMessage();

/// The header records of a trace, before the first one the manager itself writes.
std::string HeaderRecords();

/// The records of the content file, one per call, each a line as the layout "%m%n" writes it:
/// steps, requests and responses with hexadecimal data, measured values, fault codes with
/// escaped texts, raw ECU texts in CDATA sections, alerts and a share of enciphered messages.
/// The sequence depends only on the seed.
class RecordGenerator {
public:
    explicit RecordGenerator(std::uint64_t i_uiSeed);

    /// Appends the next record and its line feed to io_sOut.
    void AppendRecord(std::string& io_sOut);

private:
    std::uint32_t Next();
    std::uint32_t Below(std::uint32_t i_uiBound) { return Next() % i_uiBound; }
    void AppendTime(std::string& io_sOut);
    void AppendHex(std::string& io_sOut, std::uint32_t i_uiBytes);

    std::uint64_t m_uiState;
    std::uint64_t m_uiMilliseconds;
    std::uint32_t m_uiSession;
};

} // namespace bench
