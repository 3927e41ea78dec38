#pragma once

// One group of lines over a whole chunk: its reads, all-pass recursion, shelves and gain with
// the group's memories and numbers in registers. Used when every line is longer than the
// chunk, so all of the chunk's reads come from samples written before it.

#include "MurrLoopVectors.h"

#include <cmath>
#include <cstring>

namespace murr
{
// Internal linkage: these are built only into the kernel's clones, in the one file that
// includes them.
namespace
{

// A group's filter numbers for one chunk. When nothing glides, each section but the last runs
// normalised (b0 taken out, so v = x + z0 is an addition, not a multiply-add); the b0s taken
// out, the line gain and the matrix's exact factor 0.25 all go into the last section's
// numerator. Gliding numbers run in the plain form, stepped per sample.
template <int W>
struct GroupNumbers
{
    typedef typename lw::Lanes<W>::Doubles D;
    // The normalised form's last section keeps its own numerator b0, b1, b2, times every factor
    // taken out of the sections before it, in slots the normalised form leaves free: its own
    // b0's, the gain's (folded in) and the high sections' b0's (taken out).
    static constexpr int lastB0 = Shelves::lb0, lastB1 = Shelves::gain, lastB2 = Shelves::hb0;
    D k[Shelves::numCoefs], dk[Shelves::numCoefs];
    D hz0[highSections], hz1[highSections], lz0[lowSections], lz1[lowSections];
    D memIn[highSections + lowSections]; // normalised memory = plain memory x memIn[section]
    D memOut[highSections + lowSections];
};

// The plain numbers of line group j0, with the gain scaled by 0.25 (exact, so stepping the
// scaled gain gives exactly 0.25 x the stepped gain). The steps count only in a chunk where
// something moves: they are left as they were once the numbers arrive.
template <int W>
LW_INLINE void loadPlain (Shelves& S, int j0, GroupNumbers<W>& G)
{
    for (int c = 0; c < Shelves::numCoefs; ++c)
    {
        G.k[c] = at<W> (S.now[c], j0);
        G.dk[c] = S.moving ? at<W> (S.step[c], j0) : typename lw::Lanes<W>::Doubles {};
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
LW_INLINE bool normalise (GroupNumbers<W>& G)
{
    typedef typename lw::Lanes<W>::Doubles D;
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
    // The last section keeps its own b0, b1, b2 and carries every other factor.
    using N = GroupNumbers<W>;
    G.k[N::lastB0] = scale * lb0;
    G.k[N::lastB1] = scale * lb1;
    G.k[N::lastB2] = scale * lb2;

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
LW_INLINE void storeMemories (Shelves& S, int j0, GroupNumbers<W>& G, bool normalised)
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
    typename lw::Lanes<W>::Doubles whole {};
};

// One group's reads, all-pass recursion, shelves and gain over n samples of the chunk from
// sample from on; y (0.25 x the line outputs) goes to ys, sample-major, 16 a row.
template <int W, bool steady, bool normalised>
LW_INLINE void runGroup (LoopLines& L, GroupNumbers<W>& G, const GroupReads<W>& R, int j0,
                           double* ys, int from, int n)
{
    typedef typename lw::Lanes<W>::Doubles D;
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
            using N = GroupNumbers<W>;
            const D v = k[N::lastB0] * x + lz0[s];
            lz0[s] = lz1[s] + k[N::lastB1] * x - k[C::la1] * v;
            lz1[s] = k[N::lastB2] * x - k[C::la2] * v;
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

// Four rows of four floats turned into four columns.
LW_INLINE void transpose4 (lw::Floats4& a, lw::Floats4& b, lw::Floats4& c, lw::Floats4& d)
{
    const lw::Floats4 t0 = __builtin_shuffle (a, b, lw::Ints4 { 0, 4, 1, 5 }), t1 = __builtin_shuffle (a, b, lw::Ints4 { 2, 6, 3, 7 });
    const lw::Floats4 t2 = __builtin_shuffle (c, d, lw::Ints4 { 0, 4, 1, 5 }), t3 = __builtin_shuffle (c, d, lw::Ints4 { 2, 6, 3, 7 });
    a = __builtin_shuffle (t0, t2, lw::Ints4 { 0, 1, 4, 5 });
    b = __builtin_shuffle (t0, t2, lw::Ints4 { 2, 3, 6, 7 });
    c = __builtin_shuffle (t1, t3, lw::Ints4 { 0, 1, 4, 5 });
    d = __builtin_shuffle (t1, t3, lw::Ints4 { 2, 3, 6, 7 });
}

// Lays out count samples of W lines (src[lane] contiguous) as rows of W floats.
template <int W>
LW_INLINE void toRows (const float* const* src, int count, float* rows)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int e = 0; e < W; e += 4)
        {
            lw::Floats4 a, b, c, d;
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

} // namespace
} // namespace murr
