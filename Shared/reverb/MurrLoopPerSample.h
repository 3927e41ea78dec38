#pragma once

// The loop one sample at a time, all sixteen lines together: for lines shorter than the chunk
// (their reads may come from samples the chunk itself writes).

#include "MurrLoopVectors.h"

namespace murr
{
// Internal linkage: these are built only into the kernel's clones, in the one file that
// includes them.
namespace
{

// One line group's trip through its shelves and gain for every sample of the chunk, with the
// group's filter memories and numbers held in registers for the whole run.
template <bool stepping>
LW_INLINE void shelveGroup (Shelves& S, int q, lw::Doubles4* y, int stride, int n)
{
    using C = Shelves;
    lw::Doubles4 k[C::numCoefs], dk[C::numCoefs];
    for (int c = 0; c < C::numCoefs; ++c)
    {
        k[c] = v4 (S.now[c])[q];
        dk[c] = v4 (S.step[c])[q];
    }
    lw::Doubles4 hz0[highSections], hz1[highSections], lz0[lowSections], lz1[lowSections];
    for (int s = 0; s < highSections; ++s)
    {
        hz0[s] = v4 (S.hz0[s])[q];
        hz1[s] = v4 (S.hz1[s])[q];
    }
    for (int s = 0; s < lowSections; ++s)
    {
        lz0[s] = v4 (S.lz0[s])[q];
        lz1[s] = v4 (S.lz1[s])[q];
    }

    for (int i = 0; i < n; ++i)
    {
        if constexpr (stepping)
            for (int c = 0; c < C::numCoefs; ++c)
                k[c] += dk[c];
        lw::Doubles4 x = y[i * stride];
        plainSections (k, hz0, hz1, lz0, lz1, x);
        y[i * stride] = x * k[C::gain];
    }

    for (int c = 0; c < C::numCoefs; ++c)
        v4 (S.now[c])[q] = k[c];
    for (int s = 0; s < highSections; ++s)
    {
        v4 (S.hz0[s])[q] = hz0[s];
        v4 (S.hz1[s])[q] = hz1[s];
    }
    for (int s = 0; s < lowSections; ++s)
    {
        v4 (S.lz0[s])[q] = lz0[s];
        v4 (S.lz1[s])[q] = lz1[s];
    }
}

// Read each line through a first-order all-pass, so a length between samples costs no
// treble: N0 is the whole part below D - 0.5, d lies in 0.5 .. 1.5.
LW_INLINE void readLines (LoopLines& L, const float* const* lines, int mask, int w, lw::Doubles4* y)
{
    lw::Doubles4* const Dc = v4 (L.Dc);
    lw::Doubles4* const dD = v4 (L.dD);
    lw::Doubles4* const apz = v4 (L.apz);
    for (int q = 0; q < groups; ++q)
    {
        const lw::Doubles4 D = Dc[q] + dD[q];
        Dc[q] = D;
        const lw::Longs4 whole = __builtin_convertvector (D - 0.5, lw::Longs4);
        const lw::Doubles4 d = D - __builtin_convertvector (whole, lw::Doubles4);
        const lw::Doubles4 c = (1.0 - d) / (1.0 + d);
        lw::Doubles4 now, older;
        for (int k = 0; k < lanes; ++k)
        {
            const float* line = lines[q * lanes + k];
            const int r = (w - (int) whole[k]) & mask;
            now[k] = line[r];
            older[k] = line[(r - 1) & mask];
        }
        y[q] = (c * now + older) - c * apz[q];
        apz[q] = y[q];
    }
}

// Mixes one sample of the sixteen line outputs, takes the tail and writes the lines back;
// returns the tail's energy for the sample.
LW_INLINE double mixAndWrite (const LoopLines& L, lw::Doubles4* y, float* const* lines, int w,
                                double feedL, double feedR, double& tailL, double& tailR)
{
    hadamard (y);
    // The tail's two combinations are rows 5 and 10 of the same matrix, scaled by 0.25.
    tailL = 0.25 * y[1][1];
    tailR = 0.25 * y[2][2];
    // With the factor 0.25 the matrix is orthogonal: the loop itself loses nothing.
    const lw::Doubles4 fl = lw::Doubles4 {} + feedL, fr = lw::Doubles4 {} + feedR;
    const lw::Doubles4* const bL = reinterpret_cast<const lw::Doubles4*> (L.bL);
    const lw::Doubles4* const bR = reinterpret_cast<const lw::Doubles4*> (L.bR);
    for (int q = 0; q < groups; ++q)
    {
        const lw::Doubles4 back = y[q] * 0.25 + fl * bL[q] + fr * bR[q];
        for (int k = 0; k < lanes; ++k)
            lines[q * lanes + k][w] = (float) back[k];
    }
    return tailL * tailL + tailR * tailR;
}

template <bool stepping>
LW_INLINE double perSample (LoopLines& L, Shelves& S, const LoopKernelIo& io, float* const* lines)
{
    double energy = 0.0;
    int w = io.writeIndex;
    for (int i = 0; i < io.n; ++i)
    {
        lw::Doubles4 y[groups];
        readLines (L, lines, io.mask, w, y);
        for (int q = 0; q < groups; ++q)
            shelveGroup<stepping> (S, q, y + q, 0, 1);
        energy += mixAndWrite (L, y, lines, w, io.feedL[i], io.feedR[i], io.tailL[i], io.tailR[i]);
        w = (w + 1) & io.mask;
    }
    return energy;
}

} // namespace
} // namespace murr
