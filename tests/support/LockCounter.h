#pragma once

// Counts mutex locks taken on the calling thread while a guard is alive. The suites are linked
// with --wrap for pthread_mutex_lock and pthread_mutex_trylock, which the framework's critical
// sections and std::mutex both end in; other threads are not counted.

#include <cstddef>

namespace lw::test
{

class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    /** Locks taken on this thread since the guard was made. */
    std::size_t count() const;

private:
    bool wasCounting;
    std::size_t start;
};

} // namespace lw::test
