#pragma once

// What both benchmarks share (fenwild-bench on the VST3 module, lw-lv2-bench on the LV2 bundle):
// one core to run on, and their figures printed in one form so that the two read side by side.

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

namespace lw::bench
{

/** One CPU only, so the figure is what one core does; returns the CPU or -1. */
inline int pinToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((size_t) cpu, &set);
    return sched_setaffinity (0, sizeof (set), &set) == 0 ? cpu : -1;
}

inline double mebibytes (std::size_t bytes) { return (double) bytes / (1024.0 * 1024.0); }

/** The median and the best speed, as multiples of real time, of repeats (at least one) runs of
    seconds of audio each; busyFor (seconds) runs one and gives the time it kept the core busy. */
template <typename BusyFor>
std::pair<double, double> medianAndBestSpeed (int repeats, double seconds, BusyFor busyFor)
{
    std::vector<double> speeds;
    for (int r = 0; r < repeats; ++r)
        speeds.push_back (seconds / std::max (1e-12, busyFor (seconds)));
    std::sort (speeds.begin(), speeds.end());
    return { speeds[speeds.size() / 2], speeds.back() };
}

/** The first line: who measures what, and how. */
inline void printSetup (const char* program, const char* measured, double rate, int block, int cpu)
{
    std::printf ("%s: %s, %.0f Hz, stereo, %d-sample blocks, one core (cpu %d), parameters at their defaults\n",
                 program, measured, rate, block, cpu);
}

/** Whether the figures mean anything: only an optimised build's do. */
inline void printBuild()
{
#ifdef NDEBUG
    std::printf ("build: optimised (NDEBUG)\n");
#else
    std::printf ("build: NOT optimised - figures are not representative\n");
#endif
}

inline void printPlaying (double median, int repeats, double seconds, double best)
{
    std::printf ("playing (noise in):   %8.1fx real time (median of %d runs of %.1f s; best %.1fx)\n",
                 median, repeats, seconds, best);
}

inline void printSleeping (double median, double leadIn, double best)
{
    std::printf ("sleeping (silence):   %8.1fx real time (after %.1f s of silence; best %.1fx)\n",
                 median, leadIn, best);
}

} // namespace lw::bench
