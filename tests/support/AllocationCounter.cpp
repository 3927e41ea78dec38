#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;
}

// The framework allocates through malloc (its heap blocks, audio buffers) as well as new: the
// suites are linked with --wrap for malloc, calloc and realloc, which routes them through here.
// Weak references: a binary linked without the --wrap options still links, and never calls these.
extern "C"
{
    void* __real_malloc (std::size_t) __attribute__ ((weak));
    void* __real_calloc (std::size_t, std::size_t) __attribute__ ((weak));
    void* __real_realloc (void*, std::size_t) __attribute__ ((weak));

    void* __wrap_malloc (std::size_t size)
    {
        if (counting)
            ++allocations;
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        if (counting)
            ++allocations;
        return __real_calloc (count, size);
    }

    void* __wrap_realloc (void* p, std::size_t size)
    {
        if (counting)
            ++allocations;
        return __real_realloc (p, size);
    }
}

// Weak, so that a suite with its own replacement keeps it; the malloc wrapper still counts.
#define LW_REPLACEABLE __attribute__ ((weak))

namespace
{
    // Counted by the malloc wrapper.
    void* allocate (std::size_t size)
    {
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::size_t alignment)
    {
        if (counting)
            ++allocations;

        // aligned_alloc wants the size to be a multiple of the alignment.
        const auto rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
        if (void* p = std::aligned_alloc (alignment, rounded))
            return p;

        throw std::bad_alloc();
    }
}

LW_REPLACEABLE void* operator new (std::size_t size) { return allocate (size); }
LW_REPLACEABLE void* operator new[] (std::size_t size) { return allocate (size); }
LW_REPLACEABLE void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
LW_REPLACEABLE void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
LW_REPLACEABLE void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }
LW_REPLACEABLE void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, (std::size_t) a); }

LW_REPLACEABLE void operator delete (void* p) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete[] (void* p) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete (void* p, std::size_t) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
LW_REPLACEABLE void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace lw::test
{

AllocationCounter::AllocationCounter() : wasCounting (counting), start (allocations)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasCounting;
}

std::size_t AllocationCounter::count() const { return allocations - start; }

} // namespace lw::test
