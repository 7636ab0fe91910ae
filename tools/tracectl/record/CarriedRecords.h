// Tells the user which script lines sent records that the trace manager carried as text.
#pragma once

#include "RecordOptions.h"
#include "ScriptReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tracectl {

/// The xml lines of a script whose records the trace manager carries as text, noted as they are
/// played: how many, and the numbers of the first few, instead of the lines themselves. An xml
/// line is written as given, so its record is carried when its text is not well-formed XML
/// content on its own; every other kind of line is escaped by tracectl.
class C_CarriedLines {
public:
    /// The script lines the warning names; a longer list is cut.
    static constexpr std::size_t kNamedLines = 10;

    /// Notes the line when it is an xml line whose text is not well-formed XML content. Only a
    /// line whose record is written in clear is given: an enciphered record is never carried.
    void Note(const ScriptLine& i_oLine);
    std::size_t Count() const { return m_uiCount; }
    /// The line numbers of the first kNamedLines of them.
    const std::vector<std::size_t>& First() const { return m_vecFirst; }

private:
    std::size_t m_uiCount = 0;
    std::vector<std::size_t> m_vecFirst;
};

/// When the trace manager carried records (i_uiCarried, their count, is not 0), warns on
/// standard error and names the header options whose records are among the carried texts of the
/// finished trace file (streamed, never held whole) and the script lines (NAME:LINE) that
/// i_oLines noted.
void WarnCarriedRecords(std::size_t i_uiCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions, const C_CarriedLines& i_oLines);

} // namespace tracectl
