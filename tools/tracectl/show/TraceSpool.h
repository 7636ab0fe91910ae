// The lines of one trace kept aside in a temporary file, so that several traces can be merged by
// time in bounded memory, whatever their sizes.
#pragma once

#include <cstdio>
#include <string>

namespace tracectl {

/// One line and the time it is merged by.
struct SpooledLine {
    std::string m_sTime;
    std::string m_sLine;
};

/// Lines written once, then read back once, in order, from an unnamed temporary file.
class C_TraceSpool {
public:
    C_TraceSpool();
    ~C_TraceSpool();
    C_TraceSpool(const C_TraceSpool&) = delete;
    C_TraceSpool& operator=(const C_TraceSpool&) = delete;

    /// False when the temporary file could not be made.
    bool Good() const { return m_pFile != nullptr && m_bGood; }
    void Add(const SpooledLine& i_oLine);
    /// Ends writing; reading starts at the first line. False when the file could not be written.
    bool Rewind();
    /// The next line; false at the end.
    bool Next(SpooledLine& o_oLine);

private:
    std::FILE* m_pFile = nullptr;
    bool m_bGood = true;
};

} // namespace tracectl
