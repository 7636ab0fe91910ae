// A live record deciphered alone: its markup through the streaming decipherer, its clear
// markup read again by the log file reader, so that it is the record it would have been in clear.
#include "LiveDecipher.h"

#include "RecordModel.h"
#include "TraceDecipher.h"
#include "TraceStream.h"
#include "common/Commands.h"

#include <utility>
#include <vector>

namespace tracectl {

namespace {

// The one record of a clear markup, as the follower would have read it.
class C_OneRecord : public RecordSink {
public:
    void Header(const RecordNode& i_oRecord) override {
        if (m_uiRecords++ == 0) {
            m_oRecord.m_bHeader = true;
            m_oRecord.m_oRow = DescribeHeader(i_oRecord);
            m_oRecord.m_oRow.m_sXml = Markup(i_oRecord);
            m_oRecord.m_oHeader = i_oRecord;
        }
    }
    void Row(const TraceRecord& i_oRow) override {
        if (m_uiRecords++ == 0) {
            m_oRecord.m_oRow = i_oRow;
        }
    }
    bool WantsMarkup() const override { return true; }

    FollowedRecord m_oRecord;
    std::size_t m_uiRecords = 0;
};

// The decipherer names a token by its line in what it was fed, always the first one here:
// the record is named by what the user sees of it instead.
std::string Reworded(const std::string& i_sMessage, const TraceRecord& i_oRow) {
    const std::string sRecord = i_oRow.m_sTime.empty()
                                    ? "a record of the running trace"
                                    : "the record of " + i_oRow.m_sTime + " in the running trace";
    static const std::string kLine = "the record at line ";
    if (i_sMessage.compare(0, kLine.size(), kLine) == 0) {
        const std::size_t uiEnd = i_sMessage.find(' ', kLine.size());
        if (uiEnd != std::string::npos) {
            return sRecord + i_sMessage.substr(uiEnd);
        }
    }
    return sRecord + ": " + i_sMessage;
}

} // namespace

C_LiveDecipher::C_LiveDecipher(const C_CipherKey& i_oKey) : m_oKey(i_oKey) {}

C_LiveDecipher::~C_LiveDecipher() = default;

bool C_LiveDecipher::Open() {
    m_pSession = std::make_unique<C_CipherSession>();
    return m_pSession->Open();
}

ReadStatus C_LiveDecipher::Decipher(FollowedRecord& io_oRecord, std::string& o_sMessage) {
    const TraceRecord& oRow = io_oRecord.m_oRow;
    if (!oRow.Enciphered()) {
        return ReadStatus::kOk;
    }
    const std::string& sMarkup = oRow.m_sXml.empty() ? oRow.m_sText : oRow.m_sXml;
    C_ClearString oClear;
    C_StreamDecipherer oDecipherer(oClear, m_oKey);
    // Finish checks a seal that a lone record never completes: its verdict is not this
    // reader's to give, only whether the token deciphered.
    if (oDecipherer.Feed(sMarkup.data(), sMarkup.size())) {
        oDecipherer.Finish();
    }
    const ReadStatus eStatus = oDecipherer.Status();
    if (eStatus != ReadStatus::kOk && eStatus != ReadStatus::kSealBroken) {
        o_sMessage = Reworded(oDecipherer.Message(), oRow);
        return eStatus == ReadStatus::kForeignKey ? eStatus : ReadStatus::kDamaged;
    }
    if (oRow.m_sXml.empty()) {
        // A token written as a line of text, without markup around it.
        const std::uint64_t uiIndex = oRow.m_uiIndex;
        io_oRecord.m_oRow = DescribeTextRecord(oClear.m_sText);
        io_oRecord.m_oRow.m_uiIndex = uiIndex;
        return ReadStatus::kOk;
    }
    C_OneRecord oSink;
    LogRecordReader oReader(oSink);
    if (oReader.Feed(oClear.m_sText + "\n") != LogRecords::kComplete || oSink.m_uiRecords != 1) {
        // Clear text that is no record: shown as it stands, as the follower shows a record
        // that is not well-formed.
        const std::uint64_t uiIndex = oRow.m_uiIndex;
        io_oRecord.m_oRow = DescribeTextRecord(oClear.m_sText);
        io_oRecord.m_oRow.m_uiMarks |= kRowUnparsed;
        io_oRecord.m_oRow.m_uiIndex = uiIndex;
        return ReadStatus::kOk;
    }
    oSink.m_oRecord.m_oRow.m_uiIndex = oRow.m_uiIndex;
    io_oRecord = std::move(oSink.m_oRecord);
    return ReadStatus::kOk;
}

C_DecipheringListener::C_DecipheringListener(FollowListener& io_oNext, Fault i_fnFault)
    : m_oNext(io_oNext), m_fnFault(std::move(i_fnFault)) {}

bool C_DecipheringListener::Start(const std::string& i_sKeyFile, std::string& o_sError,
                                  int& o_iExit) {
    if (!ChooseKey(i_sKeyFile, m_oKey, o_sError)) {
        o_iExit = kExitUsage;
        return false;
    }
    if (!m_oDecipher.Open()) {
        o_sError = "the cipher library cannot be opened";
        o_iExit = kExitFailed;
        return false;
    }
    return true;
}

void C_DecipheringListener::Record(const FollowedRecord& i_oRecord) {
    if (m_bStopped) {
        return;
    }
    if (!i_oRecord.m_oRow.Enciphered()) {
        m_oNext.Record(i_oRecord);
        return;
    }
    FollowedRecord oRecord = i_oRecord;
    std::string sMessage;
    const ReadStatus eStatus = m_oDecipher.Decipher(oRecord, sMessage);
    const E_Answer eAnswer =
        eStatus == ReadStatus::kOk ? E_Answer::kHandOver : m_fnFault(oRecord, eStatus, sMessage);
    m_bStopped = eAnswer == E_Answer::kStop;
    if (eAnswer == E_Answer::kHandOver) {
        m_oNext.Record(oRecord);
    }
}

C_DecipheringListener::Fault FollowFault(int& io_iExit) {
    using E_Answer = C_DecipheringListener::E_Answer;
    return [&io_iExit](const FollowedRecord&, ReadStatus i_eStatus, const std::string& i_sMessage) {
        PrintError(i_sMessage);
        if (i_eStatus == ReadStatus::kForeignKey) {
            io_iExit = kExitForeignKey;
            return E_Answer::kStop;
        }
        if (io_iExit == kExitOk) {
            io_iExit = kExitDamaged;
        }
        return E_Answer::kHandOver;
    };
}

} // namespace tracectl
