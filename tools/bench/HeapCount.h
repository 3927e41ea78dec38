#pragma once

// What the heap holds and how often it was asked, for the benchmark's memory figures.
// This program replaces the global operator new to count calls and bytes; blocks taken with
// malloc directly (the framework's audio buffers) show only in heldBytes().

#include <cstddef>

namespace lw::bench
{

struct NewCount
{
    std::size_t calls = 0;
    std::size_t bytes = 0;
};

/** Calls to operator new, and the bytes they asked for, since the program started. */
NewCount newCount() noexcept;

/** Calls to operator new made by the calling thread since it started. */
std::size_t newCallsOnThisThread() noexcept;

/** Bytes the allocator hands out right now (malloc and new alike). */
std::size_t heldBytes() noexcept;

} // namespace lw::bench
