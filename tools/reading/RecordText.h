// How a deciphered record goes back into the trace so that the file stays well-formed.
#pragma once

#include <string>

namespace tracectl {

/// Checks deciphered records for well-formedness with one reused libxml2 push parser.
class C_RecordWriter {
public:
    C_RecordWriter();
    ~C_RecordWriter();
    C_RecordWriter(const C_RecordWriter&) = delete;
    C_RecordWriter& operator=(const C_RecordWriter&) = delete;

    /// Appends a record that stood as character data: as it is when it is well-formed XML
    /// content, else in an Unparsed element. Answers false when it was carried so.
    bool AppendText(const std::string& i_sRecord, std::string& io_sOut);
    /// Appends a record that stood as a whole CDATA section (the section's markers are
    /// around it): as it is, "]]>" split across two sections, or, when XML cannot carry its
    /// bytes, as base64 in an Unparsed element between two sections. Answers false then.
    bool AppendCData(const std::string& i_sRecord, std::string& io_sOut);

private:
    bool IsWellFormedContent(const std::string& i_sRecord);

    void* m_pParser; ///< xmlParserCtxtPtr, reset for every record
};

/// The bytes are UTF-8 of characters XML carries and reads back unchanged (no control
/// character but tab and line feed; no carriage return, which a parser turns into a line feed).
bool IsCarriable(const std::string& i_sBytes);

} // namespace tracectl
