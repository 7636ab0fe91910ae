// The progress line of work that reads a file: the megabytes read so far, and of how many.
#pragma once

#include "ByteCounter.h"
#include "Progress.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tracectl {

class C_ByteProgress : public C_ByteCounter {
public:
    /// i_uiTotalBytes 0: the size is not known (a pipe).
    C_ByteProgress(const std::string& i_sWhat, std::uint64_t i_uiTotalBytes)
        : m_oProgress(i_sWhat, (i_uiTotalBytes + kMegabyte - 1) / kMegabyte, "MB") {}

    /// i_uiBytes more bytes read.
    void Add(std::size_t i_uiBytes) override {
        m_uiPending += i_uiBytes;
        for (; m_uiPending >= kMegabyte; m_uiPending -= kMegabyte) {
            m_oProgress.Step();
        }
    }
    void SetPhase(const std::string& i_sPhase) { m_oProgress.SetPhase(i_sPhase); }

    /// The size of the file at i_sPath for the total, 0 for standard input or a file that is
    /// not regular.
    static std::uint64_t SizeOf(const std::string& i_sPath);

private:
    static constexpr std::uint64_t kMegabyte = std::uint64_t{1024} * 1024;
    C_Progress m_oProgress;
    std::uint64_t m_uiPending = 0;
};

} // namespace tracectl
