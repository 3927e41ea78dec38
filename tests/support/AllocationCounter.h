#pragma once

// Counts heap allocations made on the calling thread while a guard is alive. The test binary
// replaces the global operator new and wraps malloc, calloc and realloc, so allocations through
// new (std::vector, std::function, strings) and through the framework's heap blocks (audio
// buffers, arrays) are both seen; other threads (timers, the message thread) are not counted.

#include <cstddef>

namespace lw::test
{

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** Allocations on this thread since the guard was made. */
    std::size_t count() const;

private:
    bool wasCounting;
    std::size_t start;
};

} // namespace lw::test
