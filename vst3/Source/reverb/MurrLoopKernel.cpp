#include "MurrLoopKernel.h"

#include "MurrNetwork.h"
#include "MurrSimd.h"

#include <algorithm>
#include <cmath>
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

// One trip through a line's plain shelf sections, three high then two low, each in transposed
// direct form II with memories (z0, z1): v = b0 x + z0; z0 = b1 x - a1 v + z1; z1 = b2 x - a2 v.
// V is whatever vector of lines the caller works on.
template <typename V>
MURR_INLINE void plainSections (const V* k, V* hz0, V* hz1, V* lz0, V* lz1, V& x)
{
    using C = Shelves;
    for (int s = 0; s < highSections; ++s)
    {
        const V v = k[C::hb0] * x + hz0[s];
        hz0[s] = hz1[s] + k[C::hb1] * x - k[C::ha1] * v;
        hz1[s] = k[C::hb2] * x - k[C::ha2] * v;
        x = v;
    }
    for (int s = 0; s < lowSections; ++s)
    {
        const V v = k[C::lb0] * x + lz0[s];
        lz0[s] = lz1[s] + k[C::lb1] * x - k[C::la1] * v;
        lz1[s] = k[C::lb2] * x - k[C::la2] * v;
        x = v;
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

// ---- The stage-by-stage chunk, for lines longer than the chunk --------------------------------
//
// Then all of the chunk's reads come from samples written before it, so each group of lines can
// run its reads, all-pass recursion and shelves over the whole chunk with its memories and
// numbers in registers; the mix and the writes follow for the whole chunk. W lines share one
// vector: eight where the processor has 512-bit registers, else four.

template <int W> struct Lanes;
template <> struct Lanes<4>
{
    typedef double D __attribute__ ((vector_size (32), may_alias));
    typedef float F __attribute__ ((vector_size (16), may_alias));
    typedef int I __attribute__ ((vector_size (16)));
};
template <> struct Lanes<8>
{
    typedef double D __attribute__ ((vector_size (64), may_alias));
    typedef float F __attribute__ ((vector_size (32), may_alias));
    typedef int I __attribute__ ((vector_size (32)));
};

template <int W> MURR_INLINE typename Lanes<W>::D& at (double* a, int j0) { return *reinterpret_cast<typename Lanes<W>::D*> (a + j0); }

// W floats widened to doubles. Written element by element this becomes one widening load; a
// conversion of a whole float vector is split into halves by the compiler.
MURR_INLINE void widen (const float* p, Lanes<4>::D& d) { d = Lanes<4>::D { p[0], p[1], p[2], p[3] }; }
MURR_INLINE void widen (const float* p, Lanes<8>::D& d) { d = Lanes<8>::D { p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7] }; }

// A group's filter numbers for one chunk. When nothing glides, each section but the last runs
// normalised (b0 taken out, so v = x + z0 is an addition, not a multiply-add); the b0s taken
// out, the line gain and the matrix's exact factor 0.25 all go into the last section's
// numerator. Gliding numbers run in the plain form, stepped per sample.
template <int W>
struct GroupNumbers
{
    typedef typename Lanes<W>::D D;
    D k[Shelves::numCoefs], dk[Shelves::numCoefs];
    D hz0[highSections], hz1[highSections], lz0[lowSections], lz1[lowSections];
    D memIn[highSections + lowSections]; // normalised memory = plain memory x memIn[section]
    D memOut[highSections + lowSections];
};

// The plain numbers of line group j0, with the gain scaled by 0.25 (exact, so stepping the
// scaled gain gives exactly 0.25 x the stepped gain). The steps count only in a chunk where
// something moves: they are left as they were once the numbers arrive.
template <int W>
MURR_INLINE void loadPlain (Shelves& S, int j0, GroupNumbers<W>& G)
{
    for (int c = 0; c < Shelves::numCoefs; ++c)
    {
        G.k[c] = at<W> (S.now[c], j0);
        G.dk[c] = S.moving ? at<W> (S.step[c], j0) : typename Lanes<W>::D {};
    }
    G.k[Shelves::gain] *= 0.25;
    G.dk[Shelves::gain] *= 0.25;
    for (int s = 0; s < highSections; ++s)
    {
        G.hz0[s] = at<W> (S.hz0[s], j0);
        G.hz1[s] = at<W> (S.hz1[s], j0);
    }
    for (int s = 0; s < lowSections; ++s)
    {
        G.lz0[s] = at<W> (S.lz0[s], j0);
        G.lz1[s] = at<W> (S.lz1[s], j0);
    }
}

// Turns steady plain numbers into the normalised form: in section s the memories are the plain
// ones divided by the product P of the b0s up to and including it; the last section (plain,
// numerator times gain x 0.25 x P of the sections before it) holds gain x 0.25 x its plain
// memories. False when some b0 or gain is not a usable divisor; the plain form runs then.
template <int W>
MURR_INLINE bool normalise (GroupNumbers<W>& G)
{
    typedef typename Lanes<W>::D D;
    using C = Shelves;
    const D hb0 = G.k[C::hb0], lb0 = G.k[C::lb0], lb1 = G.k[C::lb1], lb2 = G.k[C::lb2];
    const D g = G.k[C::gain];
    constexpr int last = highSections + lowSections - 1;
    D P = hb0;
    for (int s = 0; s < last; ++s)
    {
        if (s > 0)
            P *= s < highSections ? hb0 : lb0;
        G.memIn[s] = 1.0 / P;
        G.memOut[s] = P;
    }
    G.memIn[last] = g;
    G.memOut[last] = 1.0 / g;
    const D scale = g * P; // gain x 0.25 x every b0 before the last section
    bool usable = true;
    for (int e = 0; e < W; ++e)
        usable = usable && std::isfinite (G.memIn[0][e]) && std::isfinite (G.memIn[last - 1][e])
                 && std::isfinite (G.memOut[last][e]) && scale[e] != 0.0 && std::isfinite (scale[e]);
    if (! usable)
        return false;

    G.k[C::hb1] /= hb0;
    G.k[C::hb2] /= hb0;
    G.k[C::lb1] = lb1 / lb0;
    G.k[C::lb2] = lb2 / lb0;
    // The last section keeps its own b0, b1, b2 and carries every other factor; its three
    // numbers take the slots the normalised form leaves free.
    G.k[C::lb0] = scale * lb0;
    G.k[C::gain] = scale * lb1;
    G.k[C::hb0] = scale * lb2;

    for (int s = 0; s < highSections; ++s)
    {
        G.hz0[s] *= G.memIn[s];
        G.hz1[s] *= G.memIn[s];
    }
    for (int s = 0; s < lowSections; ++s)
    {
        G.lz0[s] *= G.memIn[highSections + s];
        G.lz1[s] *= G.memIn[highSections + s];
    }
    return true;
}

template <int W>
MURR_INLINE void storeMemories (Shelves& S, int j0, GroupNumbers<W>& G, bool normalised)
{
    for (int s = 0; s < highSections; ++s)
    {
        at<W> (S.hz0[s], j0) = normalised ? G.hz0[s] * G.memOut[s] : G.hz0[s];
        at<W> (S.hz1[s], j0) = normalised ? G.hz1[s] * G.memOut[s] : G.hz1[s];
    }
    for (int s = 0; s < lowSections; ++s)
    {
        const int m = highSections + s;
        at<W> (S.lz0[s], j0) = normalised ? G.lz0[s] * G.memOut[m] : G.lz0[s];
        at<W> (S.lz1[s], j0) = normalised ? G.lz1[s] * G.memOut[m] : G.lz1[s];
    }
    if (! normalised)
        for (int c = 0; c < Shelves::numCoefs; ++c)
            at<W> (S.now[c], j0) = c == Shelves::gain ? G.k[c] * 4.0 : G.k[c];
}

// Where a group's reads come from, laid out as rows of W floats, one row per sample. Steady:
// every line's whole delay N0 holds over the chunk, so row i is the line's sample i - 1 of the
// chunk's reads: older for sample i, now for sample i - 1 (n + 1 rows). Otherwise each
// sample has its own rows of now, older and N0 (exact in a float), worked out line by line.
template <int W>
struct GroupReads
{
    const float* rows = nullptr;
    const float* nowRows = nullptr;
    const float* olderRows = nullptr;
    const float* wholeRows = nullptr;
    typename Lanes<W>::D whole {};
};

// One group's reads, all-pass recursion, shelves and gain over n samples of the chunk from
// sample from on; y (0.25 x the line outputs) goes to ys, sample-major, 16 a row.
template <int W, bool steady, bool normalised>
MURR_INLINE void runGroup (LoopLines& L, GroupNumbers<W>& G, const GroupReads<W>& R, int j0,
                           double* ys, int from, int n)
{
    typedef typename Lanes<W>::D D;
    using C = Shelves;
    const D Dc = at<W> (L.Dc, j0), dD = at<W> (L.dD, j0);
    D z = at<W> (L.apz, j0);
    D older {};
    if constexpr (steady)
        widen (R.rows, older);
    D k[C::numCoefs];
    for (int c = 0; c < C::numCoefs; ++c)
        k[c] = G.k[c];
    D hz0[highSections], hz1[highSections], lz0[lowSections], lz1[lowSections];
    for (int s = 0; s < highSections; ++s)
    {
        hz0[s] = G.hz0[s];
        hz1[s] = G.hz1[s];
    }
    for (int s = 0; s < lowSections; ++s)
    {
        lz0[s] = G.lz0[s];
        lz1[s] = G.lz1[s];
    }

    D D_ = Dc + dD * (double) from;
    ys += from * numLines;
    for (int i = 0; i < n; ++i)
    {
        // The interpolating read: D steps linearly, d = D - N0 lies in 0.5 .. 1.5,
        // c = (1 - d) / (1 + d), y = c (now - z) + older.
        D_ += dD;
        D d, now;
        if constexpr (steady)
        {
            d = D_ - R.whole;
            widen (R.rows + (i + 1) * W, now);
        }
        else
        {
            D whole;
            widen (R.wholeRows + i * W, whole);
            d = D_ - whole;
            widen (R.nowRows + i * W, now);
            widen (R.olderRows + i * W, older);
        }
        const D c = (1.0 - d) / (1.0 + d);
        z = c * (now - z) + older;
        if constexpr (steady)
            older = now;

        D x = z;
        if constexpr (normalised)
        {
            for (int s = 0; s < highSections; ++s)
            {
                const D v = x + hz0[s];
                hz0[s] = hz1[s] + k[C::hb1] * x - k[C::ha1] * v;
                hz1[s] = k[C::hb2] * x - k[C::ha2] * v;
                x = v;
            }
            for (int s = 0; s < lowSections - 1; ++s)
            {
                const D v = x + lz0[s];
                lz0[s] = lz1[s] + k[C::lb1] * x - k[C::la1] * v;
                lz1[s] = k[C::lb2] * x - k[C::la2] * v;
                x = v;
            }
            constexpr int s = lowSections - 1; // plain, with every factor in its numerator
            const D v = k[C::lb0] * x + lz0[s];
            lz0[s] = lz1[s] + k[C::gain] * x - k[C::la1] * v;
            lz1[s] = k[C::hb0] * x - k[C::la2] * v;
            x = v;
        }
        else
        {
            for (int c2 = 0; c2 < C::numCoefs; ++c2)
                k[c2] += G.dk[c2];
            plainSections (k, hz0, hz1, lz0, lz1, x);
            x *= k[C::gain];
        }
        *reinterpret_cast<D*> (ys + i * numLines + j0) = x;
    }

    at<W> (L.apz, j0) = z;
    if constexpr (! normalised)
        for (int c = 0; c < C::numCoefs; ++c)
            G.k[c] = k[c];
    for (int s = 0; s < highSections; ++s)
    {
        G.hz0[s] = hz0[s];
        G.hz1[s] = hz1[s];
    }
    for (int s = 0; s < lowSections; ++s)
    {
        G.lz0[s] = lz0[s];
        G.lz1[s] = lz1[s];
    }
}

typedef float V4F __attribute__ ((vector_size (16), may_alias));

// Four rows of four floats turned into four columns.
MURR_INLINE void transpose4 (V4F& a, V4F& b, V4F& c, V4F& d)
{
    typedef int V4I __attribute__ ((vector_size (16)));
    const V4F t0 = __builtin_shuffle (a, b, V4I { 0, 4, 1, 5 }), t1 = __builtin_shuffle (a, b, V4I { 2, 6, 3, 7 });
    const V4F t2 = __builtin_shuffle (c, d, V4I { 0, 4, 1, 5 }), t3 = __builtin_shuffle (c, d, V4I { 2, 6, 3, 7 });
    a = __builtin_shuffle (t0, t2, V4I { 0, 1, 4, 5 });
    b = __builtin_shuffle (t0, t2, V4I { 2, 3, 6, 7 });
    c = __builtin_shuffle (t1, t3, V4I { 0, 1, 4, 5 });
    d = __builtin_shuffle (t1, t3, V4I { 2, 3, 6, 7 });
}

// Lays out count samples of W lines (src[lane] contiguous) as rows of W floats.
template <int W>
MURR_INLINE void toRows (const float* const* src, int count, float* rows)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int e = 0; e < W; e += 4)
        {
            V4F a, b, c, d;
            std::memcpy (&a, src[e] + i, sizeof (a));
            std::memcpy (&b, src[e + 1] + i, sizeof (b));
            std::memcpy (&c, src[e + 2] + i, sizeof (c));
            std::memcpy (&d, src[e + 3] + i, sizeof (d));
            transpose4 (a, b, c, d);
            std::memcpy (rows + (i + 0) * W + e, &a, sizeof (a));
            std::memcpy (rows + (i + 1) * W + e, &b, sizeof (b));
            std::memcpy (rows + (i + 2) * W + e, &c, sizeof (c));
            std::memcpy (rows + (i + 3) * W + e, &d, sizeof (d));
        }
    for (; i < count; ++i)
        for (int e = 0; e < W; ++e)
            rows[i * W + e] = src[e][i];
}

// Writes samples from .. to of the chunk back into the lines, from ys (16 a row, mixed):
// line j's sample i goes to lines[j][base + i].
MURR_INLINE void writeBack (const LoopLines& L, float* const* lines, int base, int from, int to,
                            const double* ys, const LoopKernelIo& io)
{
    typedef float V4F4 __attribute__ ((vector_size (16)));
    for (int q = 0; q < groups; ++q)
    {
        float* const dst[lanes] = { lines[q * lanes] + base, lines[q * lanes + 1] + base,
                                    lines[q * lanes + 2] + base, lines[q * lanes + 3] + base };
        const double b[lanes] = { L.bL[q * lanes], L.bR[q * lanes + 1], L.bL[q * lanes + 2], L.bR[q * lanes + 3] };
        int i = from;
        for (; i + lanes <= to; i += lanes)
        {
            // Four samples of four lines, turned into four lines of four samples.
            const V4* const y = reinterpret_cast<const V4*> (ys + i * numLines + q * lanes);
            const V4 a = y[0], b4 = y[groups], c = y[2 * groups], d = y[3 * groups];
            const V4 t0 = __builtin_shuffle (a, b4, V4L { 0, 4, 2, 6 }), t1 = __builtin_shuffle (a, b4, V4L { 1, 5, 3, 7 });
            const V4 t2 = __builtin_shuffle (c, d, V4L { 0, 4, 2, 6 }), t3 = __builtin_shuffle (c, d, V4L { 1, 5, 3, 7 });
            V4 fl, fr;
            std::memcpy (&fl, io.feedL + i, sizeof (fl));
            std::memcpy (&fr, io.feedR + i, sizeof (fr));
            const V4 byLine[lanes] = { __builtin_shuffle (t0, t2, V4L { 0, 1, 4, 5 }) + fl * b[0],
                                       __builtin_shuffle (t1, t3, V4L { 0, 1, 4, 5 }) + fr * b[1],
                                       __builtin_shuffle (t0, t2, V4L { 2, 3, 6, 7 }) + fl * b[2],
                                       __builtin_shuffle (t1, t3, V4L { 2, 3, 6, 7 }) + fr * b[3] };
            for (int k = 0; k < lanes; ++k)
            {
                const V4F4 out = __builtin_convertvector (byLine[k], V4F4);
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
typedef double V8 __attribute__ ((vector_size (64), may_alias));
typedef long long V8L __attribute__ ((vector_size (64)));
typedef float V8F __attribute__ ((vector_size (32), may_alias));

// The same four passes of sums and differences as hadamard(): three inside each vector, one
// across the two.
MURR_INLINE void hadamard8 (V8& a, V8& b)
{
    const V8 alt { 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0 };
    const V8 pairs { 1.0, 1.0, -1.0, -1.0, 1.0, 1.0, -1.0, -1.0 };
    const V8 halves { 1.0, 1.0, 1.0, 1.0, -1.0, -1.0, -1.0, -1.0 };
    a = __builtin_shuffle (a, V8L { 1, 0, 3, 2, 5, 4, 7, 6 }) + a * alt;
    b = __builtin_shuffle (b, V8L { 1, 0, 3, 2, 5, 4, 7, 6 }) + b * alt;
    a = __builtin_shuffle (a, V8L { 2, 3, 0, 1, 6, 7, 4, 5 }) + a * pairs;
    b = __builtin_shuffle (b, V8L { 2, 3, 0, 1, 6, 7, 4, 5 }) + b * pairs;
    a = __builtin_shuffle (a, V8L { 4, 5, 6, 7, 0, 1, 2, 3 }) + a * halves;
    b = __builtin_shuffle (b, V8L { 4, 5, 6, 7, 0, 1, 2, 3 }) + b * halves;
    const V8 x = a;
    a = x + b;
    b = x - b;
}


// Eight rows of eight doubles turned into eight columns.
MURR_INLINE void transpose8 (V8* r)
{
    V8 t[8], u[8];
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = __builtin_shuffle (r[k], r[k + 1], V8L { 0, 8, 2, 10, 4, 12, 6, 14 });
        t[k + 1] = __builtin_shuffle (r[k], r[k + 1], V8L { 1, 9, 3, 11, 5, 13, 7, 15 });
    }
    for (int k = 0; k < 8; k += 4)
        for (int h = 0; h < 2; ++h)
        {
            u[k + h] = __builtin_shuffle (t[k + h], t[k + h + 2], V8L { 0, 1, 8, 9, 4, 5, 12, 13 });
            u[k + h + 2] = __builtin_shuffle (t[k + h], t[k + h + 2], V8L { 2, 3, 10, 11, 6, 7, 14, 15 });
        }
    for (int k = 0; k < 4; ++k)
    {
        r[k] = __builtin_shuffle (u[k], u[k + 4], V8L { 0, 1, 2, 3, 8, 9, 10, 11 });
        r[k + 4] = __builtin_shuffle (u[k], u[k + 4], V8L { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

// Mixes the chunk's line outputs (ys, 16 a row, already scaled by 0.25), takes the tail and
// writes the lines back, eight samples at a time: eight mixed rows are turned into eight
// samples of each line, so the tail's two lines, the feed and the writes all go eight samples
// at once. Returns the tail's energy.
MURR_INLINE double mixAndWriteBack8 (const LoopLines& L, float* const* lines, int w0, int mask,
                                     const double* ys, const LoopKernelIo& io)
{
    const int n = io.n;
    double b[numLines];
    for (int j = 0; j < numLines; ++j)
        b[j] = j % 2 == 0 ? L.bL[j] : L.bR[j];
    V8 energy8 {};
    int i0 = 0;
    for (; i0 + 8 <= n; i0 += 8)
    {
        V8 low[8], high[8];
        for (int s = 0; s < 8; ++s)
        {
            low[s] = *reinterpret_cast<const V8*> (ys + (i0 + s) * numLines);
            high[s] = *reinterpret_cast<const V8*> (ys + (i0 + s) * numLines + 8);
            hadamard8 (low[s], high[s]);
        }
        transpose8 (low);
        transpose8 (high);
        // The tail's two combinations are rows 5 and 10 of the matrix: lines 5 and 10 now.
        std::memcpy (io.tailL + i0, &low[5], sizeof (V8));
        std::memcpy (io.tailR + i0, &high[2], sizeof (V8));
        energy8 += low[5] * low[5] + high[2] * high[2];
        // The left feed goes to the even lines, the right to the odd ones.
        V8 fl, fr;
        std::memcpy (&fl, io.feedL + i0, sizeof (fl));
        std::memcpy (&fr, io.feedR + i0, sizeof (fr));
        const int at0 = (w0 + i0) & mask;
        const bool whole = at0 + 8 <= mask + 1;
        for (int k = 0; k < 8; ++k)
        {
            const V8F a = __builtin_convertvector (low[k] + (k % 2 == 0 ? fl : fr) * b[k], V8F);
            const V8F c = __builtin_convertvector (high[k] + (k % 2 == 0 ? fl : fr) * b[k + 8], V8F);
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
        V8 a = *reinterpret_cast<const V8*> (ys + i * numLines);
        V8 c = *reinterpret_cast<const V8*> (ys + i * numLines + 8);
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

template <int W>
MURR_INLINE double byStages (LoopLines& L, Shelves& S, const LoopKernelIo& io, float* const* lines)
{
    constexpr std::size_t lanesW = W;
    static_assert (LoopScratch::samples >= maxChunkSamples && LoopScratch::widest >= W);
    double* const ys = io.scratch->ys;
    auto& rows = io.scratch->rows;
    auto& straight = io.scratch->straight;
    const int n = io.n, mask = io.mask, w0 = io.writeIndex;

    for (int j0 = 0; j0 < numLines; j0 += W)
    {
        // A line's N0 holds over the chunk when the two ends agree: D moves linearly.
        GroupReads<W> R;
        bool steady = true;
        int first[lanesW], last[lanesW];
        for (int e = 0; e < W; ++e)
        {
            const int j = j0 + e;
            first[e] = (int) (L.Dc[j] + L.dD[j] - 0.5);
            last[e] = (int) (L.Dc[j] + L.dD[j] * n - 0.5);
            steady = steady && first[e] == last[e];
            R.whole[e] = first[e];
        }
        // Row i of a steady run from sample from on is the line's sample w0 + from + i - 1 - N0
        // (older for sample from + i); unless the ring wraps in between, the rows lie side by
        // side in the line.
        auto steadyLine = [&] (int e, int n0, int from, int count, float* copy) -> const float* {
            const int r0 = (w0 + from - n0 - 1) & mask;
            const float* const line = lines[j0 + e];
            if (r0 + count + 1 <= mask + 1)
                return line + r0;
            for (int i = 0; i <= count; ++i)
                copy[i] = line[(r0 + i) & mask];
            return copy;
        };

        // Where N0 moves by one in the chunk (the usual modulation), the chunk is cut where it
        // moves, and each run is steady.
        auto wholeAt = [&] (int e, int i) { return (int) (L.Dc[j0 + e] + L.dD[j0 + e] * (i + 1) - 0.5); };
        int cuts[lanesW + 1];
        int numCuts = 0;
        bool runs = true;
        for (int e = 0; e < W && runs; ++e)
        {
            if (first[e] == last[e])
                continue;
            runs = std::abs (last[e] - first[e]) == 1;
            // The first sample at the new N0: D moves linearly, so N0 moves once.
            int lo = 0, hi = n - 1;
            while (hi - lo > 1)
            {
                const int mid = (lo + hi) / 2;
                (wholeAt (e, mid) == first[e] ? lo : hi) = mid;
            }
            cuts[numCuts++] = hi;
        }
        std::sort (cuts, cuts + numCuts);
        numCuts = (int) (std::unique (cuts, cuts + numCuts) - cuts);
        cuts[numCuts] = n;

        GroupNumbers<W> G;
        loadPlain<W> (S, j0, G);
        const bool normalised = ! S.moving && normalise<W> (G);
        if (steady || runs)
        {
            for (int c = 0, from = 0; c <= numCuts; from = cuts[c++])
            {
                const int count = cuts[c] - from;
                const float* src[lanesW];
                for (int e = 0; e < W; ++e)
                {
                    const int n0 = from > 0 && first[e] != last[e] && wholeAt (e, from) == last[e] ? last[e] : first[e];
                    R.whole[e] = n0;
                    src[e] = steadyLine (e, n0, from, count, straight[0][e]);
                }
                toRows<W> (src, count + 1, rows[0]);
                R.rows = rows[0];
                if (normalised)
                    runGroup<W, true, true> (L, G, R, j0, ys, from, count);
                else
                    runGroup<W, true, false> (L, G, R, j0, ys, from, count);
            }
        }
        else
        {
            const float* now[lanesW];
            const float* older[lanesW];
            const float* whole[lanesW];
            for (int e = 0; e < W; ++e)
            {
                const int j = j0 + e;
                float* const wh = straight[2][e];
                if (first[e] == last[e])
                {
                    older[e] = steadyLine (e, first[e], 0, n, straight[0][e]);
                    now[e] = older[e] + 1;
                    for (int i = 0; i < n; ++i)
                        wh[i] = (float) first[e];
                }
                else
                {
                    // Each sample read where its own N0 says, and that N0 kept for its d.
                    float* const nw = straight[1][e];
                    float* const ol = straight[0][e];
                    const float* const line = lines[j];
                    for (int i = 0; i < n; ++i)
                    {
                        const int n0 = wholeAt (e, i);
                        const int r = (w0 + i - n0) & mask;
                        nw[i] = line[r];
                        ol[i] = line[(r - 1) & mask];
                        wh[i] = (float) n0;
                    }
                    now[e] = nw;
                    older[e] = ol;
                }
                whole[e] = wh;
            }
            toRows<W> (now, n, rows[0]);
            toRows<W> (older, n, rows[1]);
            toRows<W> (whole, n, rows[2]);
            R.nowRows = rows[0];
            R.olderRows = rows[1];
            R.wholeRows = rows[2];
            if (normalised)
                runGroup<W, false, true> (L, G, R, j0, ys, 0, n);
            else
                runGroup<W, false, false> (L, G, R, j0, ys, 0, n);
        }
        storeMemories<W> (S, j0, G, normalised);
        for (int e = 0; e < W; ++e)
            L.Dc[j0 + e] = L.Dc[j0 + e] + L.dD[j0 + e] * n;
    }

    if constexpr (W == 8)
        return mixAndWriteBack8 (L, lines, w0, mask, ys, io);

    V4* const y = reinterpret_cast<V4*> (ys);
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        hadamard (y + i * groups);
        // The tail's two combinations are rows 5 and 10 of the same matrix; the 0.25 that
        // scales them is already in the line outputs.
        const double tl = ys[i * numLines + 5], tr = ys[i * numLines + 10];
        io.tailL[i] = tl;
        io.tailR[i] = tr;
        energy += tl * tl + tr * tr;
    }
    // The writes line by line, four samples at a time, so each line's samples land next to each
    // other. With the factor 0.25 the matrix is orthogonal and the loop itself loses nothing.
    // Each line is fed by one side only: the left feed goes to the even lines, the right to the
    // odd ones. The ring may wrap once in the chunk: the part before and the part after.
    const int beforeWrap = std::min (n, mask + 1 - w0);
    writeBack (L, lines, w0, 0, beforeWrap, ys, io);
    writeBack (L, lines, w0 - (mask + 1), beforeWrap, n, ys, io);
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
        return __builtin_cpu_supports ("avx512f") ? byStages<8> (lines, shelves, io, regions)
                                                  : byStages<4> (lines, shelves, io, regions);
    return shelves.moving ? perSample<true> (lines, shelves, io, regions)
                          : perSample<false> (lines, shelves, io, regions);
}

} // namespace murr
