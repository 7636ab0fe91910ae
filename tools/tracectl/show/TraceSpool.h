// The lines of traces kept aside in temporary files and merged by time, in bounded memory
// whatever the traces' sizes.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tracectl {

/// One line and the time it is merged by.
struct SpooledLine {
    std::string m_sTime;
    std::string m_sLine;
};

/// The lines of one trace, written once, then read back once, in order, from an unnamed
/// temporary file. A line without a time (a header, a line of text) is merged with the line
/// before it; those before the trace's first time (its header records) with that first time,
/// so that a trace's header opens its own lines in the merge. They wait in memory for it up to
/// kUntimedBytes, and go first beyond.
class C_TraceSpool {
public:
    static constexpr std::size_t kUntimedBytes = std::size_t{4} * 1024 * 1024;

    C_TraceSpool();
    ~C_TraceSpool();
    C_TraceSpool(const C_TraceSpool&) = delete;
    C_TraceSpool& operator=(const C_TraceSpool&) = delete;

    /// False when the temporary file could not be made or written.
    bool Good() const { return m_pFile != nullptr && m_bGood; }
    /// A line of a record of that time, empty when the record has none.
    void Add(const std::string& i_sTime, std::string i_sLine);
    /// Ends writing; reading starts at the first line. False when the file could not be written.
    bool Rewind();
    /// The next line; false at the end.
    bool Next(SpooledLine& o_oLine);

private:
    void Put(const std::string& i_sTime, const std::string& i_sLine);
    void Release();

    std::FILE* m_pFile = nullptr;
    bool m_bGood = true;
    std::string m_sTime;                   ///< the time of the trace so far
    bool m_bTimed = false;                 ///< a time was seen, or the untimed lines went first
    std::vector<std::string> m_vecUntimed; ///< the lines waiting for the first time
    std::size_t m_uiUntimedBytes = 0;
};

/// Hands the lines of the spools to i_fnPut by time, on equal times in the spools' order, each
/// spool's own lines in their order, until i_fnPut answers false.
void MergeSpools(std::vector<std::unique_ptr<C_TraceSpool>>& io_vecSpools,
                 const std::function<bool(const std::string&)>& i_fnPut);

} // namespace tracectl
