#pragma once

// The chunk's mix and writes: the Hadamard mix of the line outputs, the tail, and the lines
// written back with their feed, four lines to a vector or eight with 512-bit registers.

#include "MurrLoopVectors.h"

#include <cstring>

namespace murr
{
// Internal linkage: these are built only into the kernel's clones, in the one file that
// includes them.
namespace
{

// Writes samples from .. to of the chunk back into the lines, from ys (16 a row, mixed):
// line j's sample i goes to lines[j][base + i].
LW_INLINE void writeBack (const LoopLines& L, float* const* lines, int base, int from, int to,
                            const double* ys, const LoopKernelIo& io)
{
    for (int q = 0; q < groups; ++q)
    {
        float* const dst[lanes] = { lines[q * lanes] + base, lines[q * lanes + 1] + base,
                                    lines[q * lanes + 2] + base, lines[q * lanes + 3] + base };
        const double b[lanes] = { L.bL[q * lanes], L.bR[q * lanes + 1], L.bL[q * lanes + 2], L.bR[q * lanes + 3] };
        int i = from;
        for (; i + lanes <= to; i += lanes)
        {
            // Four samples of four lines, turned into four lines of four samples.
            const lw::Doubles4* const y = reinterpret_cast<const lw::Doubles4*> (ys + i * numLines + q * lanes);
            const lw::Doubles4 a = y[0], b4 = y[groups], c = y[2 * groups], d = y[3 * groups];
            const lw::Doubles4 t0 = __builtin_shuffle (a, b4, lw::Longs4 { 0, 4, 2, 6 }), t1 = __builtin_shuffle (a, b4, lw::Longs4 { 1, 5, 3, 7 });
            const lw::Doubles4 t2 = __builtin_shuffle (c, d, lw::Longs4 { 0, 4, 2, 6 }), t3 = __builtin_shuffle (c, d, lw::Longs4 { 1, 5, 3, 7 });
            lw::Doubles4 fl, fr;
            std::memcpy (&fl, io.feedL + i, sizeof (fl));
            std::memcpy (&fr, io.feedR + i, sizeof (fr));
            const lw::Doubles4 byLine[lanes] = { __builtin_shuffle (t0, t2, lw::Longs4 { 0, 1, 4, 5 }) + fl * b[0],
                                       __builtin_shuffle (t1, t3, lw::Longs4 { 0, 1, 4, 5 }) + fr * b[1],
                                       __builtin_shuffle (t0, t2, lw::Longs4 { 2, 3, 6, 7 }) + fl * b[2],
                                       __builtin_shuffle (t1, t3, lw::Longs4 { 2, 3, 6, 7 }) + fr * b[3] };
            for (int k = 0; k < lanes; ++k)
            {
                const lw::Floats4 out = __builtin_convertvector (byLine[k], lw::Floats4);
                std::memcpy (dst[k] + i, &out, sizeof (out));
            }
        }
        for (; i < to; ++i)
            for (int k = 0; k < lanes; ++k)
                dst[k][i] = (float) (ys[i * numLines + q * lanes + k] + (k % 2 == 0 ? io.feedL[i] : io.feedR[i]) * b[k]);
    }
}

// The mix and the writes eight lines to a vector (with 512-bit registers): a row of sixteen is
// two vectors, and eight samples of eight lines are turned into eight lines of eight samples.

// The same four passes of sums and differences as hadamard(): three inside each vector, one
// across the two.
LW_INLINE void hadamard8 (lw::Doubles8& a, lw::Doubles8& b)
{
    const lw::Doubles8 alt { 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0 };
    const lw::Doubles8 pairs { 1.0, 1.0, -1.0, -1.0, 1.0, 1.0, -1.0, -1.0 };
    const lw::Doubles8 halves { 1.0, 1.0, 1.0, 1.0, -1.0, -1.0, -1.0, -1.0 };
    a = __builtin_shuffle (a, lw::Longs8 { 1, 0, 3, 2, 5, 4, 7, 6 }) + a * alt;
    b = __builtin_shuffle (b, lw::Longs8 { 1, 0, 3, 2, 5, 4, 7, 6 }) + b * alt;
    a = __builtin_shuffle (a, lw::Longs8 { 2, 3, 0, 1, 6, 7, 4, 5 }) + a * pairs;
    b = __builtin_shuffle (b, lw::Longs8 { 2, 3, 0, 1, 6, 7, 4, 5 }) + b * pairs;
    a = __builtin_shuffle (a, lw::Longs8 { 4, 5, 6, 7, 0, 1, 2, 3 }) + a * halves;
    b = __builtin_shuffle (b, lw::Longs8 { 4, 5, 6, 7, 0, 1, 2, 3 }) + b * halves;
    const lw::Doubles8 x = a;
    a = x + b;
    b = x - b;
}


// Eight rows of eight doubles turned into eight columns.
LW_INLINE void transpose8 (lw::Doubles8* r)
{
    lw::Doubles8 t[8], u[8];
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = __builtin_shuffle (r[k], r[k + 1], lw::Longs8 { 0, 8, 2, 10, 4, 12, 6, 14 });
        t[k + 1] = __builtin_shuffle (r[k], r[k + 1], lw::Longs8 { 1, 9, 3, 11, 5, 13, 7, 15 });
    }
    for (int k = 0; k < 8; k += 4)
        for (int h = 0; h < 2; ++h)
        {
            u[k + h] = __builtin_shuffle (t[k + h], t[k + h + 2], lw::Longs8 { 0, 1, 8, 9, 4, 5, 12, 13 });
            u[k + h + 2] = __builtin_shuffle (t[k + h], t[k + h + 2], lw::Longs8 { 2, 3, 10, 11, 6, 7, 14, 15 });
        }
    for (int k = 0; k < 4; ++k)
    {
        r[k] = __builtin_shuffle (u[k], u[k + 4], lw::Longs8 { 0, 1, 2, 3, 8, 9, 10, 11 });
        r[k + 4] = __builtin_shuffle (u[k], u[k + 4], lw::Longs8 { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

// Mixes the chunk's line outputs (ys, 16 a row, already scaled by 0.25), takes the tail and
// writes the lines back, eight samples at a time: eight mixed rows are turned into eight
// samples of each line, so the tail's two lines, the feed and the writes all go eight samples
// at once. Returns the tail's energy.
LW_INLINE double mixAndWriteBack8 (const LoopLines& L, float* const* lines, int w0, int mask,
                                     const double* ys, const LoopKernelIo& io)
{
    const int n = io.n;
    double b[numLines];
    for (int j = 0; j < numLines; ++j)
        b[j] = j % 2 == 0 ? L.bL[j] : L.bR[j];
    lw::Doubles8 energy8 {};
    int i0 = 0;
    for (; i0 + 8 <= n; i0 += 8)
    {
        lw::Doubles8 low[8], high[8];
        for (int s = 0; s < 8; ++s)
        {
            low[s] = *reinterpret_cast<const lw::Doubles8*> (ys + (i0 + s) * numLines);
            high[s] = *reinterpret_cast<const lw::Doubles8*> (ys + (i0 + s) * numLines + 8);
            hadamard8 (low[s], high[s]);
        }
        transpose8 (low);
        transpose8 (high);
        // The tail's two combinations are rows 5 and 10 of the matrix: lines 5 and 10 now.
        std::memcpy (io.tailL + i0, &low[5], sizeof (lw::Doubles8));
        std::memcpy (io.tailR + i0, &high[2], sizeof (lw::Doubles8));
        energy8 += low[5] * low[5] + high[2] * high[2];
        // The left feed goes to the even lines, the right to the odd ones.
        lw::Doubles8 fl, fr;
        std::memcpy (&fl, io.feedL + i0, sizeof (fl));
        std::memcpy (&fr, io.feedR + i0, sizeof (fr));
        const int at0 = (w0 + i0) & mask;
        const bool whole = at0 + 8 <= mask + 1;
        for (int k = 0; k < 8; ++k)
        {
            const lw::Floats8 a = __builtin_convertvector (low[k] + (k % 2 == 0 ? fl : fr) * b[k], lw::Floats8);
            const lw::Floats8 c = __builtin_convertvector (high[k] + (k % 2 == 0 ? fl : fr) * b[k + 8], lw::Floats8);
            if (whole)
            {
                std::memcpy (lines[k] + at0, &a, sizeof (a));
                std::memcpy (lines[k + 8] + at0, &c, sizeof (c));
            }
            else
                for (int e = 0; e < 8; ++e)
                {
                    lines[k][(at0 + e) & mask] = a[e];
                    lines[k + 8][(at0 + e) & mask] = c[e];
                }
        }
    }
    double energy = 0.0;
    for (int e = 0; e < 8; ++e)
        energy += energy8[e];
    for (int i = i0; i < n; ++i)
    {
        lw::Doubles8 a = *reinterpret_cast<const lw::Doubles8*> (ys + i * numLines);
        lw::Doubles8 c = *reinterpret_cast<const lw::Doubles8*> (ys + i * numLines + 8);
        hadamard8 (a, c);
        const double tl = a[5], tr = c[2];
        io.tailL[i] = tl;
        io.tailR[i] = tr;
        energy += tl * tl + tr * tr;
        for (int j = 0; j < numLines; ++j)
            lines[j][(w0 + i) & mask] = (float) ((j < 8 ? a[j] : c[j - 8]) + (j % 2 == 0 ? io.feedL[i] : io.feedR[i]) * b[j]);
    }
    return energy;
}

} // namespace
} // namespace murr
