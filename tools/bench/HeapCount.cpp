/*
 * Counts each call through the replaced operator new, and the bytes asked for, on the way to
 * malloc. The process-wide totals are atomics shared by all threads, while a thread-local counter
 * tells what one thread did alone. Delete subtracts nothing, so what is held at the moment comes
 * from the C library's own statistics instead.
 */
#include "HeapCount.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
std::atomic<std::size_t> calls { 0 }, bytes { 0 };
thread_local std::size_t callsHere = 0;

void* allocate (std::size_t size)
{
    ++callsHere;
    calls.fetch_add (1, std::memory_order_relaxed);
    bytes.fetch_add (size, std::memory_order_relaxed);
    // malloc (0) may return null, which would pass for a failure here, so an empty request takes
    // one byte; the count above still records 0.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::size_t alignment)
{
    ++callsHere;
    calls.fetch_add (1, std::memory_order_relaxed);
    bytes.fetch_add (size, std::memory_order_relaxed);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64
    // = 128.
    const auto rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc (alignment, rounded))
        return p;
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
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
// Blocks from malloc and aligned_alloc both go back through free, so the aligned forms need no
// path of their own.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace lw::bench
{
NewCount newCount() noexcept
{
    return { calls.load(), bytes.load() };
}

std::size_t newCallsOnThisThread() noexcept
{
    return callsHere;
}

std::size_t heldBytes() noexcept
{
    const auto info = mallinfo2();
    // Blocks in use inside the arenas, plus those mapped on their own.
    return info.uordblks + info.hblkhd;
}
} // namespace lw::bench
