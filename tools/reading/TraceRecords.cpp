// Reading the records of a trace one at a time: the stream reader, with the decipherer in front
// of it when a key is given, each record in the one record model.
#include "TraceRecords.h"

#include "CipherKey.h"
#include "DecipherSource.h"
#include "MemoryWatch.h"
#include "PlainScan.h"
#include "StandardStreams.h"

#include <libxml/xmlerror.h>
#include <unistd.h>

#include <memory>

namespace tracectl {

namespace {

// The stream reader's records in the one model, numbered, filtered, to the sink.
class C_ModelSink : public RecordSink {
public:
    C_ModelSink(const ReadOptions& i_oOptions, const TraceRecordSink& i_fnSink)
        : m_oOptions(i_oOptions), m_fnSink(i_fnSink) {}

    void Header(const RecordNode& i_oRecord) override {
        TraceRecord oRecord = DescribeHeader(i_oRecord);
        if (m_oOptions.m_bMarkup) {
            oRecord.m_sXml = Markup(i_oRecord);
        }
        Pass(oRecord);
    }
    void Row(const TraceRecord& i_oRow) override {
        TraceRecord oRecord = i_oRow;
        Pass(oRecord);
    }
    void TakeRow(TraceRecord& io_oRow) override { Pass(io_oRow); }
    bool WantsMarkup() const override { return m_oOptions.m_bMarkup; }

private:
    void Pass(TraceRecord& io_oRecord) {
        io_oRecord.m_uiIndex = ++m_uiCount;
        if (!m_oOptions.m_fnFilter || m_oOptions.m_fnFilter(io_oRecord)) {
            m_fnSink(io_oRecord);
        }
    }

    const ReadOptions& m_oOptions;
    const TraceRecordSink& m_fnSink;
    std::uint64_t m_uiCount = 0;
};

// A file proven plain before it was read, scanned again as it is read: a file that changes
// meanwhile (one still written, or replaced in place) may no longer be, and is not read on as if
// it were.
class C_PlainSource : public C_ByteSource {
public:
    explicit C_PlainSource(C_ByteSource& io_oFile) : m_oFile(io_oFile) {}

    bool Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
              std::string& o_sError) override {
        if (!m_oFile.Read(o_pBuffer, i_uiCapacity, o_uiLength, o_sError)) {
            return false;
        }
        const bool bPlain = o_uiLength > 0 ? m_oScan.Feed(o_pBuffer, o_uiLength) : m_oScan.Finish();
        if (!bPlain) {
            o_uiLength = 0;
            o_sError = "it changed while it was read";
            return false;
        }
        return true;
    }

private:
    C_ByteSource& m_oFile;
    C_PlainScan m_oScan;
};

std::string Shown(const std::string& i_sPath) {
    return IsStandardStream(i_sPath) ? std::string("standard input") : i_sPath;
}

} // namespace

ReadResult ReadTrace(const std::string& i_sPath, const ReadOptions& i_oOptions,
                     const TraceRecordSink& i_fnSink) {
    ReadResult oResult;
    const int iFile = OpenTraceFile(i_sPath, oResult.m_sMessage);
    if (iFile < 0) {
        oResult.m_eStatus = ReadStatus::kNoInput;
        return oResult;
    }
    struct C_Close {
        int m_iFile;
        ~C_Close() {
            if (m_iFile != STDIN_FILENO) {
                ::close(m_iFile);
            }
        }
    } oClose{iFile};
    C_FileSource oFile(iFile, i_oOptions.m_pCounter);
    C_PlainSource oPlain(oFile);
    std::unique_ptr<C_CipherSession> pCipher;
    std::unique_ptr<C_DecipherSource> pDecipher;
    // A file with nothing to decipher and no seal is read as it stands, without the decipherer
    // and the seal check, which would hand on the same bytes and find nothing: most traces are
    // clear, and the two cost a parse of their own. A stream cannot be scanned before it is read.
    const bool bPlain = i_oOptions.m_pKey != nullptr && IsPlainFile(iFile);
    if (i_oOptions.m_pKey != nullptr && !bPlain) {
        pCipher = std::make_unique<C_CipherSession>();
        if (!pCipher->Open()) {
            oResult.m_eStatus = ReadStatus::kFailed;
            oResult.m_sMessage = "the cipher library cannot be opened";
            return oResult;
        }
        pDecipher = std::make_unique<C_DecipherSource>(oFile, *i_oOptions.m_pKey);
    }
    C_ModelSink oSink(i_oOptions, i_fnSink);
    C_MemoryWatch oMemory;
    const StreamResult oStream = StreamTrace(pDecipher ? static_cast<C_ByteSource&>(*pDecipher)
                                             : bPlain  ? static_cast<C_ByteSource&>(oPlain)
                                                       : oFile,
                                             oSink);
    if (oMemory.RanOut()) {
        oResult.m_eStatus = ReadStatus::kFailed;
        oResult.m_sMessage = i_sPath + ": out of memory while it was read";
        return oResult;
    }
    const std::string sShown = Shown(i_sPath);
    if (!oStream.m_sReadError.empty()) {
        oResult.m_eStatus = ReadStatus::kNoInput;
        oResult.m_sMessage = CannotRead(i_sPath, oStream.m_sReadError);
        return oResult;
    }
    // A record that did not decipher cut the clear trace short: that is the fault, not the
    // parse error it leaves behind.
    if (pDecipher && pDecipher->Decipherer().Status() != ReadStatus::kOk) {
        oResult.m_eStatus = pDecipher->Decipherer().Status();
        oResult.m_sMessage = sShown + ": " + pDecipher->Decipherer().Message();
        return oResult;
    }
    if (oStream.m_bEmpty) {
        oResult.m_eStatus = ReadStatus::kMalformed;
        oResult.m_sMessage = sShown + ": empty file";
        return oResult;
    }
    if (!oStream.m_sRefusal.empty()) {
        oResult.m_eStatus = ReadStatus::kMalformed;
        oResult.m_sMessage = sShown + ": " + oStream.m_sRefusal;
        return oResult;
    }
    if (!oStream.WellFormed()) {
        oResult.m_eStatus = ReadStatus::kMalformed;
        oResult.m_sMessage =
            sShown + ": not well-formed XML (" + oStream.m_oErrors.Describe() + ")";
        return oResult;
    }
    // What the decipherer notes of a whole reading: an older seal, clear records in a sealed
    // trace, records carried as <Unparsed>.
    if (pDecipher && !pDecipher->Decipherer().Message().empty()) {
        oResult.m_sMessage = sShown + ": " + pDecipher->Decipherer().Message();
    }
    return oResult;
}

} // namespace tracectl
