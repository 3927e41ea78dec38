#pragma once

// Counts calls to the global operator new on every thread while a scope is open,
// so a test can show that a piece of code does not allocate.

#include <atomic>
#include <cstddef>

namespace lw::test
{

/** Number of allocations made since the counter last started. */
std::size_t allocationsSinceStart() noexcept;

class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();
    std::size_t count() const noexcept { return allocationsSinceStart(); }
};

} // namespace lw::test
