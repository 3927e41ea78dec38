#include "MurrLoopKernel.h"

#include "MurrNetwork.h"

namespace murr
{

namespace
{
// Instructions beyond the x86-64 baseline are chosen when the module loads, so it still runs
// on an older processor.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__)
 #define MURR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define MURR_CLONES
#endif

#define MURR_INLINE inline __attribute__ ((always_inline))

// The Sylvester-ordered 16 x 16 Hadamard matrix as four passes of sums and differences.
MURR_INLINE void hadamard (double* s)
{
    for (int a = 0; a < numLines; a += 2)
    {
        const double x = s[a], y = s[a + 1];
        s[a] = x + y;
        s[a + 1] = x - y;
    }
    for (int a = 0; a < numLines; a += 4)
        for (int b = a; b < a + 2; ++b)
        {
            const double x = s[b], y = s[b + 2];
            s[b] = x + y;
            s[b + 2] = x - y;
        }
    for (int a = 0; a < numLines; a += 8)
        for (int b = a; b < a + 4; ++b)
        {
            const double x = s[b], y = s[b + 4];
            s[b] = x + y;
            s[b + 4] = x - y;
        }
    for (int b = 0; b < 8; ++b)
    {
        const double x = s[b], y = s[b + 8];
        s[b] = x + y;
        s[b + 8] = x - y;
    }
}

template <bool stepping>
MURR_INLINE double samples (LoopLines& L, Shelves& S, const LoopKernelIo& io)
{
    using C = Shelves;
    double energy = 0.0;
    int w = io.writeIndex;
    alignas(64) double y[numLines];
    alignas(64) double c[numLines];
    alignas(64) int r[numLines];

    for (int i = 0; i < io.n; ++i)
    {
        // Read each line through a first-order all-pass, so a length between samples costs
        // no treble: N0 is the whole part below D - 0.5, d lies in 0.5 .. 1.5.
        for (int j = 0; j < numLines; ++j)
        {
            const double D = L.Dc[j] + L.dD[j];
            L.Dc[j] = D;
            const int n0 = (int) (D - 0.5);
            const double d = D - n0;
            c[j] = (1.0 - d) / (1.0 + d);
            r[j] = (w - n0) & io.mask;
        }
        for (int j = 0; j < numLines; ++j)
        {
            const float* line = io.buf + (size_t) j * (size_t) io.region;
            const double now = line[r[j]];
            const double older = line[(r[j] - 1) & io.mask];
            y[j] = c[j] * (now - L.apz[j]) + older;
            L.apz[j] = y[j];
        }

        if constexpr (stepping)
            for (int k = 0; k < C::numCoefs; ++k)
                for (int j = 0; j < numLines; ++j)
                    S.now[k][j] += S.step[k][j];

        for (int j = 0; j < numLines; ++j)
        {
            double x = y[j];
            const double hb0 = S.now[C::hb0][j], hb1 = S.now[C::hb1][j], hb2 = S.now[C::hb2][j];
            const double ha1 = S.now[C::ha1][j], ha2 = S.now[C::ha2][j];
            for (int s = 0; s < highSections; ++s)
            {
                const double v = hb0 * x + S.hz0[s][j];
                S.hz0[s][j] = hb1 * x - ha1 * v + S.hz1[s][j];
                S.hz1[s][j] = hb2 * x - ha2 * v;
                x = v;
            }
            const double lb0 = S.now[C::lb0][j], lb1 = S.now[C::lb1][j], lb2 = S.now[C::lb2][j];
            const double la1 = S.now[C::la1][j], la2 = S.now[C::la2][j];
            for (int s = 0; s < lowSections; ++s)
            {
                const double v = lb0 * x + S.lz0[s][j];
                S.lz0[s][j] = lb1 * x - la1 * v + S.lz1[s][j];
                S.lz1[s][j] = lb2 * x - la2 * v;
                x = v;
            }
            y[j] = x * S.now[C::gain][j];
        }

        hadamard (y);
        // The tail's two combinations are rows 5 and 10 of the same matrix, scaled by 0.25.
        const double tl = 0.25 * y[5];
        const double tr = 0.25 * y[10];
        io.tailL[i] = tl;
        io.tailR[i] = tr;
        energy += tl * tl + tr * tr;

        // With the factor 0.25 the matrix is orthogonal: the loop itself loses nothing.
        const double fl = io.feedL[i], fr = io.feedR[i];
        for (int j = 0; j < numLines; ++j)
            io.buf[(size_t) j * (size_t) io.region + (size_t) w] = (float) (y[j] * 0.25 + fl * L.bL[j] + fr * L.bR[j]);
        w = (w + 1) & io.mask;
    }
    return energy;
}
} // namespace

MURR_CLONES double runLoopKernel (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return shelves.moving ? samples<true> (lines, shelves, io) : samples<false> (lines, shelves, io);
}

} // namespace murr
