/*
 * Intercepts the pthread lock calls through the linker's --wrap option and tallies them per
 * thread, so that a guard can tell how many were taken since it was made.
 */
#include "LockCounter.h"

#include <pthread.h>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t locks = 0;
}

// Weak references: a binary linked without the --wrap options still links, and never calls these.
extern "C"
{
    int __real_pthread_mutex_lock (pthread_mutex_t*) __attribute__ ((weak));
    int __real_pthread_mutex_trylock (pthread_mutex_t*) __attribute__ ((weak));

    int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
    {
        if (counting)
            ++locks;
        return __real_pthread_mutex_lock (m);
    }

    int __wrap_pthread_mutex_trylock (pthread_mutex_t* m)
    {
        // Counted before the attempt, so a trylock that finds the mutex busy counts too.
        if (counting)
            ++locks;
        return __real_pthread_mutex_trylock (m);
    }
}

namespace lw::test
{

// The total is never reset: a guard keeps the total and flag it found, so guards can nest if they
// end in reverse order.
LockCounter::LockCounter() : wasCounting (counting), start (locks) { counting = true; }
LockCounter::~LockCounter() { counting = wasCounting; }
std::size_t LockCounter::count() const { return locks - start; }

} // namespace lw::test
