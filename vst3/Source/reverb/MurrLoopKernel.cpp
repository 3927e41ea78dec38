#include "MurrLoopKernel.h"

#include "MurrNetwork.h"
#include "MurrSimd.h"

#include <algorithm>
#include <cstring>

namespace murr
{

namespace
{

// Four lines at a time: the sixteen lines are four of these. The state arrays are aligned to
// 64 bytes, so they are read and written through this type directly.
typedef double V4 __attribute__ ((vector_size (32), may_alias));
typedef long long V4L __attribute__ ((vector_size (32)));
constexpr int lanes = 4;
constexpr int groups = numLines / lanes;
constexpr int maxChunkSamples = 256;

MURR_INLINE V4* v4 (double* a) { return reinterpret_cast<V4*> (a); }

// The Sylvester-ordered 16 x 16 Hadamard matrix as four passes of sums and differences:
// pairs (a, a + 1), then (a, a + 2) inside each group of four, then across groups.
MURR_INLINE void hadamard (V4* s)
{
    const V4 alt { 1.0, -1.0, 1.0, -1.0 }, half { 1.0, 1.0, -1.0, -1.0 };
    for (int q = 0; q < groups; ++q)
    {
        const V4 swapped = __builtin_shuffle (s[q], V4L { 1, 0, 3, 2 });
        s[q] = swapped + s[q] * alt; // (x0 + x1, x0 - x1, x2 + x3, x2 - x3)
    }
    for (int q = 0; q < groups; ++q)
    {
        const V4 swapped = __builtin_shuffle (s[q], V4L { 2, 3, 0, 1 });
        s[q] = swapped + s[q] * half;
    }
    for (int q = 0; q < groups; q += 2)
    {
        const V4 x = s[q], y = s[q + 1];
        s[q] = x + y;
        s[q + 1] = x - y;
    }
    for (int q = 0; q < 2; ++q)
    {
        const V4 x = s[q], y = s[q + 2];
        s[q] = x + y;
        s[q + 2] = x - y;
    }
}

// One line group's trip through its shelves and gain for every sample of the chunk, with the
// group's filter memories and numbers held in registers for the whole run.
template <bool stepping>
MURR_INLINE void shelveGroup (Shelves& S, int q, V4* y, int stride, int n)
{
    using C = Shelves;
    V4 k[C::numCoefs], dk[C::numCoefs];
    for (int c = 0; c < C::numCoefs; ++c)
    {
        k[c] = v4 (S.now[c])[q];
        dk[c] = v4 (S.step[c])[q];
    }
    V4 hz0[highSections], hz1[highSections], lz0[lowSections], lz1[lowSections];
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
        V4 x = y[i * stride];
        for (int s = 0; s < highSections; ++s)
        {
            const V4 v = k[C::hb0] * x + hz0[s];
            hz0[s] = hz1[s] + k[C::hb1] * x - k[C::ha1] * v;
            hz1[s] = k[C::hb2] * x - k[C::ha2] * v;
            x = v;
        }
        for (int s = 0; s < lowSections; ++s)
        {
            const V4 v = k[C::lb0] * x + lz0[s];
            lz0[s] = lz1[s] + k[C::lb1] * x - k[C::la1] * v;
            lz1[s] = k[C::lb2] * x - k[C::la2] * v;
            x = v;
        }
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
MURR_INLINE void readLines (LoopLines& L, const float* const* lines, int mask, int w, V4* y)
{
    V4* const Dc = v4 (L.Dc);
    V4* const dD = v4 (L.dD);
    V4* const apz = v4 (L.apz);
    for (int q = 0; q < groups; ++q)
    {
        const V4 D = Dc[q] + dD[q];
        Dc[q] = D;
        const V4L whole = __builtin_convertvector (D - 0.5, V4L);
        const V4 d = D - __builtin_convertvector (whole, V4);
        const V4 c = (1.0 - d) / (1.0 + d);
        V4 now, older;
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
MURR_INLINE double mixAndWrite (const LoopLines& L, V4* y, float* const* lines, int w,
                                double feedL, double feedR, double& tailL, double& tailR)
{
    hadamard (y);
    // The tail's two combinations are rows 5 and 10 of the same matrix, scaled by 0.25.
    tailL = 0.25 * y[1][1];
    tailR = 0.25 * y[2][2];
    // With the factor 0.25 the matrix is orthogonal: the loop itself loses nothing.
    const V4 fl = V4 {} + feedL, fr = V4 {} + feedR;
    const V4* const bL = reinterpret_cast<const V4*> (L.bL);
    const V4* const bR = reinterpret_cast<const V4*> (L.bR);
    for (int q = 0; q < groups; ++q)
    {
        const V4 back = y[q] * 0.25 + fl * bL[q] + fr * bR[q];
        for (int k = 0; k < lanes; ++k)
            lines[q * lanes + k][w] = (float) back[k];
    }
    return tailL * tailL + tailR * tailR;
}

template <bool stepping>
MURR_INLINE double perSample (LoopLines& L, Shelves& S, const LoopKernelIo& io, float* const* lines)
{
    double energy = 0.0;
    int w = io.writeIndex;
    for (int i = 0; i < io.n; ++i)
    {
        V4 y[groups];
        readLines (L, lines, io.mask, w, y);
        for (int q = 0; q < groups; ++q)
            shelveGroup<stepping> (S, q, y + q, 0, 1);
        energy += mixAndWrite (L, y, lines, w, io.feedL[i], io.feedR[i], io.tailL[i], io.tailR[i]);
        w = (w + 1) & io.mask;
    }
    return energy;
}

// When every line is longer than the chunk, all of the chunk's reads come from samples written
// before it, so the stages can each run over the whole chunk: reads, then each group's shelves
// with its memories in registers, then the mix and the writes.
template <bool stepping>
MURR_INLINE double byStages (LoopLines& L, Shelves& S, const LoopKernelIo& io, float* const* lines)
{
    alignas(64) V4 y[maxChunkSamples][groups];
    const int n = io.n, mask = io.mask, w0 = io.writeIndex;
    // The reads line by line: the all-pass numbers for the whole chunk first (no recursion),
    // then the recursion itself.
    double* const ys = reinterpret_cast<double*> (&y[0][0]);
    // Eight lines at a time, so that eight of the all-pass recursions are in flight at once.
    // y = c (now - z) + older is worked as a - c z with a = c now + older, so the recursion
    // itself is one step per sample and a comes out of the same pass as c.
    constexpr int pass = 8;
    for (int j0 = 0; j0 < numLines; j0 += pass)
    {
        alignas(64) double c[pass][maxChunkSamples];
        alignas(64) double a[pass][maxChunkSamples];
        for (int k = 0; k < pass; ++k)
        {
            const int j = j0 + k;
            const double D0 = L.Dc[j], dD = L.dD[j];
            // D moves linearly, so its whole part N0 holds over the chunk when the ends agree;
            // then, unless the ring wraps, the line is read straight from its memory.
            const int first = (int) (D0 + dD - 0.5), last = (int) (D0 + dD * n - 0.5);
            const int r0 = (w0 - first) & mask;
            if (first == last && r0 >= 1 && r0 + n <= mask + 1)
            {
                const float* const now = lines[j] + r0;
                const float* const older = now - 1;
                for (int i = 0; i < n; ++i)
                {
                    const double d = D0 + dD * (i + 1) - first;
                    const double ck = (1.0 - d) / (1.0 + d);
                    c[k][i] = ck;
                    a[k][i] = ck * now[i] + older[i];
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    const double D = D0 + dD * (i + 1);
                    const int n0 = (int) (D - 0.5);
                    const double d = D - n0;
                    const double ck = (1.0 - d) / (1.0 + d);
                    const int r = (w0 + i - n0) & mask;
                    c[k][i] = ck;
                    a[k][i] = ck * lines[j][r] + lines[j][(r - 1) & mask];
                }
            }
        }

        double z[pass];
        for (int k = 0; k < pass; ++k)
            z[k] = L.apz[j0 + k];
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < pass; ++k)
            {
                z[k] = a[k][i] - c[k][i] * z[k];
                ys[i * numLines + j0 + k] = z[k];
            }
        for (int k = 0; k < pass; ++k)
        {
            L.apz[j0 + k] = z[k];
            L.Dc[j0 + k] = L.Dc[j0 + k] + L.dD[j0 + k] * n;
        }
    }
    for (int q = 0; q < groups; ++q)
        shelveGroup<stepping> (S, q, &y[0][q], groups, io.n);
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        hadamard (y[i]);
        // The tail's two combinations are rows 5 and 10 of the same matrix, scaled by 0.25.
        const double tl = 0.25 * y[i][1][1], tr = 0.25 * y[i][2][2];
        io.tailL[i] = tl;
        io.tailR[i] = tr;
        energy += tl * tl + tr * tr;
    }
    // The writes line by line, four samples at a time, so each line's samples land next to each
    // other; with the factor 0.25 the matrix is orthogonal and the loop itself loses nothing.
    typedef float V4F __attribute__ ((vector_size (16)));
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const int at = (w0 + i) & mask;
        V4 fl, fr;
        std::memcpy (&fl, io.feedL + i, sizeof (fl));
        std::memcpy (&fr, io.feedR + i, sizeof (fr));
        for (int q = 0; q < groups; ++q)
        {
            // Four samples of four lines, turned into four lines of four samples.
            const V4 a = y[i][q], b = y[i + 1][q], c = y[i + 2][q], d = y[i + 3][q];
            const V4 t0 = __builtin_shuffle (a, b, V4L { 0, 4, 2, 6 }), t1 = __builtin_shuffle (a, b, V4L { 1, 5, 3, 7 });
            const V4 t2 = __builtin_shuffle (c, d, V4L { 0, 4, 2, 6 }), t3 = __builtin_shuffle (c, d, V4L { 1, 5, 3, 7 });
            const V4 byLine[lanes] = { __builtin_shuffle (t0, t2, V4L { 0, 1, 4, 5 }), __builtin_shuffle (t1, t3, V4L { 0, 1, 4, 5 }),
                                       __builtin_shuffle (t0, t2, V4L { 2, 3, 6, 7 }), __builtin_shuffle (t1, t3, V4L { 2, 3, 6, 7 }) };
            for (int k = 0; k < lanes; ++k)
            {
                const int j = q * lanes + k;
                const V4F back = __builtin_convertvector (byLine[k] * 0.25 + fl * L.bL[j] + fr * L.bR[j], V4F);
                if (at + lanes <= mask + 1)
                    std::memcpy (lines[j] + at, &back, sizeof (back));
                else
                    for (int e = 0; e < lanes; ++e)
                        lines[j][(at + e) & mask] = back[e];
            }
        }
    }
    for (; i < n; ++i)
        for (int j = 0; j < numLines; ++j)
            lines[j][(w0 + i) & mask] = (float) (ys[i * numLines + j] * 0.25 + io.feedL[i] * L.bL[j] + io.feedR[i] * L.bR[j]);
    return energy;
}

MURR_INLINE bool linesLongerThan (const LoopLines& L, int n)
{
    for (int j = 0; j < numLines; ++j)
    {
        const double first = L.Dc[j] + L.dD[j], last = L.Dc[j] + L.dD[j] * n;
        if (first - 0.5 < n + 1 || last - 0.5 < n + 1)
            return false;
    }
    return true;
}
} // namespace

MURR_CLONES double runLoopKernel (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    float* regions[numLines];
    for (int j = 0; j < numLines; ++j)
        regions[j] = io.buf + (size_t) j * (size_t) io.stride;
    if (io.n <= maxChunkSamples && linesLongerThan (lines, io.n))
        return shelves.moving ? byStages<true> (lines, shelves, io, regions)
                              : byStages<false> (lines, shelves, io, regions);
    return shelves.moving ? perSample<true> (lines, shelves, io, regions)
                          : perSample<false> (lines, shelves, io, regions);
}

} // namespace murr
