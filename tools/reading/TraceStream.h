// Reading a trace or a log file as a stream of records, for every reader: memory bounded
// whatever the trace's size or depth, the input taken as hostile.
#pragma once

#include "RecordModel.h"
#include "TraceReading.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tracectl {

class C_ByteCounter;

/// Receives the records of a trace in their order: first the header records, then the rows.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    /// A header record, as the summary shows it; before the first Row.
    virtual void Header(const RecordNode& i_oRecord) = 0;
    virtual void Row(const TraceRecord& i_oRow) = 0;
    /// Row, with a row the reader no longer needs: a sink that keeps or changes it may do so
    /// without a copy.
    virtual void TakeRow(TraceRecord& io_oRow) { Row(io_oRow); }
    /// Whether each row carries its record's markup (m_sXml).
    virtual bool WantsMarkup() const { return false; }
};

struct StreamResult {
    std::string m_sReadError;    ///< the file cannot be opened or read; nothing was parsed
    bool m_bEmpty = false;       ///< nothing but white space
    bool m_bRecordsFile = false; ///< a log file: records without a document around them
    /// Why the file was refused without being read further (it declares entities).
    std::string m_sRefusal;
    ParseErrors m_oErrors; ///< the first error that stopped the reading
    std::uint64_t m_uiHeaders = 0;
    std::uint64_t m_uiRows = 0;

    bool WellFormed() const { return m_oErrors.m_iCount == 0; }
};

/// Where the reader takes a trace's bytes from: a file, or a decipherer in front of one.
class C_ByteSource {
public:
    virtual ~C_ByteSource() = default;
    /// Up to i_uiCapacity bytes into o_pBuffer; o_uiLength 0 at the end. False with o_sError
    /// when the bytes cannot be read.
    virtual bool Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
                      std::string& o_sError) = 0;
};

/// The bytes of an open file descriptor (not closed here), counted on io_pProgress if given.
class C_FileSource : public C_ByteSource {
public:
    explicit C_FileSource(int i_iFile, C_ByteCounter* io_pProgress = nullptr)
        : m_iFile(i_iFile), m_pProgress(io_pProgress) {}
    bool Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
              std::string& o_sError) override;

private:
    int m_iFile;
    C_ByteCounter* m_pProgress;
};

/// Opens i_sPath for StreamTrace ('-': standard input, returned as it is). Answers the file
/// descriptor, or -1 with o_sError (from CannotRead) when the file cannot be read or is a
/// directory.
int OpenTraceFile(const std::string& i_sPath, std::string& o_sError);

/// Reads the trace from io_oSource with libxml2's SAX parser, without its DTD and without network,
/// with the limits the library finishes traces with (XML_PARSE_HUGE), and hands each record
/// to io_oSink as soon as it ends. The reading stops at the first error, and at the first
/// entity declaration: a finished trace never has one, and expanding declared entities is how a
/// small file asks for gigabytes. A file that starts without an XML or document type
/// declaration and whose first element is not RTExecLog is read as a log file, its records as
/// the content of a trace.
StreamResult StreamTrace(C_ByteSource& io_oSource, RecordSink& io_oSink);

/// What a LogRecordReader found in the lines fed so far.
enum class LogRecords {
    kComplete,   ///< records that all ended; each went to the sink
    kIncomplete, ///< the text ends inside a record: its next lines are still to come
    kMalformed,  ///< not well-formed, whatever follows
};

/// Reads whole lines of a log file that is still written as log records, the way StreamTrace
/// reads a log file, with the same limits; each record goes to the sink as it ends. Lines are
/// fed as they come: a record over several lines is parsed once, not again with each line.
class LogRecordReader {
public:
    explicit LogRecordReader(RecordSink& io_oSink);
    ~LogRecordReader();
    LogRecordReader(const LogRecordReader&) = delete;
    LogRecordReader& operator=(const LogRecordReader&) = delete;

    /// Reads the next lines. Once the answer is kComplete or kMalformed, the next Feed starts
    /// a new text.
    LogRecords Feed(const std::string& i_sLines);
    /// Drops what was fed: the next Feed starts a new text.
    void Reset();

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

} // namespace tracectl
