// Where a reader counts the bytes it read, for a progress line it knows nothing about.
#pragma once

#include <cstddef>

namespace tracectl {

class C_ByteCounter {
public:
    virtual ~C_ByteCounter() = default;
    virtual void Add(std::size_t i_uiBytes) = 0;
};

} // namespace tracectl
