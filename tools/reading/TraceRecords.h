// Reading the records of a trace, a log file or standard input one at a time, deciphered on the
// way when a key is given: the reader every subcommand shares.
#pragma once

#include "ReadResult.h"
#include "RecordModel.h"

#include <functional>
#include <string>

namespace tracectl {

class C_ByteCounter;
class C_CipherKey;

/// Receives the records in their order, header records first, numbered from 1.
using TraceRecordSink = std::function<void(const TraceRecord&)>;

/// Decides which records reach the sink; the others are read and dropped (their numbers stay
/// those of the trace).
using RecordFilter = std::function<bool(const TraceRecord&)>;

struct ReadOptions {
    /// Deciphers the trace's tokens with this key before the records are read; a token of
    /// another key, of an unknown version or damaged ends the reading (kForeignKey, kDamaged).
    /// Without a key, tokens stay as they are and their records are marked enciphered.
    const C_CipherKey* m_pKey = nullptr;
    C_ByteCounter* m_pCounter = nullptr;
    /// Each record's markup into m_sXml (a good part of the reading time).
    bool m_bMarkup = false;
    RecordFilter m_fnFilter;
};

/// Reads the trace i_sPath ('-': standard input) as a stream, with memory bounded whatever its
/// size or depth (see StreamTrace). The records before a fault have reached the sink by then.
/// The message of a failed reading starts with the input's name.
ReadResult ReadTrace(const std::string& i_sPath, const ReadOptions& i_oOptions,
                     const TraceRecordSink& i_fnSink);

} // namespace tracectl
