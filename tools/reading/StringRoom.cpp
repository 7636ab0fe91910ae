// A text of bounded length written at the end of a string through a pointer.
#include "StringRoom.h"

namespace tracectl {

namespace {

// The room a string keeps beyond its text at most once the room ends.
constexpr std::size_t kKeptRoom = std::size_t{64} * 1024;

} // namespace

C_StringRoom::C_StringRoom(std::string& io_sText, std::size_t i_uiMost) : m_sText(io_sText) {
    const std::size_t uiStart = io_sText.size();
    io_sText.resize(uiStart + i_uiMost);
    m_pOut = &io_sText[0] + uiStart;
}

C_StringRoom::~C_StringRoom() {
    m_sText.resize(static_cast<std::size_t>(m_pOut - m_sText.data()));
    if (m_sText.capacity() - m_sText.size() > kKeptRoom) {
        m_sText.shrink_to_fit();
    }
}

} // namespace tracectl
