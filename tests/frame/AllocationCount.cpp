#include "AllocationCount.h"

#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<std::size_t> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* ptr = std::malloc (size == 0 ? 1 : size))
        return ptr;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t align)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t> (align);
    if (void* ptr = std::aligned_alloc (a, (size + a - 1) / a * a))
        return ptr;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t align) { return operator new (size, align); }
void operator delete (void* ptr, std::align_val_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::align_val_t) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t, std::align_val_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t, std::align_val_t) noexcept { std::free (ptr); }
void operator delete (void* ptr) noexcept { std::free (ptr); }
void operator delete[] (void* ptr) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t) noexcept { std::free (ptr); }

namespace lw::test
{
std::size_t allocationsSinceStart() noexcept { return allocations.load(); }

AllocationScope::AllocationScope() noexcept
{
    allocations.store (0);
    counting.store (true);
}

AllocationScope::~AllocationScope() { counting.store (false); }
} // namespace lw::test
