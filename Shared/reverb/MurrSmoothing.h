#pragma once

// How values move from chunk to chunk: glides for levels and filter numbers, slews for delay
// times, and the snap chunk after a clear that sets everything straight to its target.

#include <cmath>
#include <limits>

namespace murr
{

/** The per-chunk shares of the way a value moves, for one chunk of n samples. */
struct ChunkPace
{
    int n = 0;
    bool snap = false;
    double k20 = 1.0;    // 20 ms time constant
    double kS = 1.0;     // 120 ms time constant
    double least = 1e9;  // a delay moves at no less than 0.002 samples per sample ...
    double most = 1e9;   // ... and no more than 0.5

    static ChunkPace make (int n, double fs, bool snap)
    {
        ChunkPace c;
        c.n = n;
        c.snap = snap;
        if (! snap)
        {
            c.k20 = 1.0 - std::exp (-n / (0.02 * fs));
            c.kS = 1.0 - std::exp (-n / (0.12 * fs));
            c.least = 0.002 * n;
            c.most = 0.5 * n;
        }
        return c;
    }
};

/** Closer to its target than this, a gliding value is put on it: the glide ends. */
constexpr double glideSnap = 0.000001;

inline double glide (double cur, double tgt, double k) noexcept
{
    const double v = cur + (tgt - cur) * k;
    return std::abs (tgt - v) < glideSnap ? tgt : v;
}

/** One chunk of a value gliding towards its target with the 20 ms time constant: where the
    chunk starts it, where the chunk leaves it, and the step per sample in between. */
struct Glide
{
    double start = 0.0, end = 0.0, step = 0.0;

    /** Moves value its share of the way to target for the chunk (straight there on a snap
        chunk) and says how the chunk goes. The step is the chunk's difference times
        1 / n; dividing by n instead can round differently, so a caller that steps by division
        works its own step out of start and end. */
    static Glide towards (double& value, double target, const ChunkPace& pace) noexcept
    {
        Glide g;
        g.start = pace.snap ? target : value;
        value = pace.snap ? target : glide (value, target, pace.k20);
        g.end = value;
        g.step = (g.end - g.start) * (1.0 / pace.n);
        return g;
    }
};

/** Moves a delay time like a tape machine changing speed: a pitch glide, never a jump. */
inline double slew (double cur, double tgt, double k, double least, double most) noexcept
{
    const double d = tgt - cur;
    const double ad = std::abs (d);
    if (ad <= least)
        return tgt;
    double s = ad * k;
    if (s < least)
        s = least;
    if (s > most)
        s = most;
    return d > 0.0 ? cur + s : cur - s;
}

/** Tiny and broken values become exact zeros, so a dying tail never slows the processor. A NaN
    fails both comparisons and an infinity the second; written without a call, so that a loop
    over many memories runs on whole vectors. */
inline double flushed (double x) noexcept
{
    const double a = std::abs (x);
    return (a >= 1e-20 && a <= std::numeric_limits<double>::max()) ? x : 0.0;
}

} // namespace murr
