#pragma once

// The loop kernel's vector types and the steps every form of it shares: the 16 x 16 Hadamard
// mix and one trip through a line's shelf sections. Included by the kernel's own files only.

#include "MurrLoopKernel.h"
#include "LwClones.h"

namespace murr
{
// Internal linkage: these are built only into the kernel's clones, in the one file that
// includes them.
namespace
{

// Four lines at a time: the sixteen lines are four of these. The state arrays are aligned to
// 64 bytes, so they are read and written through this type directly.
constexpr int lanes = 4;
constexpr int groups = numLines / lanes;

LW_INLINE lw::Doubles4* v4 (double* a) { return reinterpret_cast<lw::Doubles4*> (a); }

// The Sylvester-ordered 16 x 16 Hadamard matrix as four passes of sums and differences:
// pairs (a, a + 1), then (a, a + 2) inside each group of four, then across groups.
LW_INLINE void hadamard (lw::Doubles4* s)
{
    const lw::Doubles4 alt { 1.0, -1.0, 1.0, -1.0 }, half { 1.0, 1.0, -1.0, -1.0 };
    for (int q = 0; q < groups; ++q)
    {
        const lw::Doubles4 swapped = __builtin_shuffle (s[q], lw::Longs4 { 1, 0, 3, 2 });
        s[q] = swapped + s[q] * alt; // (x0 + x1, x0 - x1, x2 + x3, x2 - x3)
    }
    for (int q = 0; q < groups; ++q)
    {
        const lw::Doubles4 swapped = __builtin_shuffle (s[q], lw::Longs4 { 2, 3, 0, 1 });
        s[q] = swapped + s[q] * half;
    }
    for (int q = 0; q < groups; q += 2)
    {
        const lw::Doubles4 x = s[q], y = s[q + 1];
        s[q] = x + y;
        s[q + 1] = x - y;
    }
    for (int q = 0; q < 2; ++q)
    {
        const lw::Doubles4 x = s[q], y = s[q + 2];
        s[q] = x + y;
        s[q + 2] = x - y;
    }
}

// One trip through a line's plain shelf sections, three high then two low, each in transposed
// direct form II with memories (z0, z1): v = b0 x + z0; z0 = b1 x - a1 v + z1; z1 = b2 x - a2 v.
// V is whatever vector of lines the caller works on.
template <typename V>
LW_INLINE void plainSections (const V* k, V* hz0, V* hz1, V* lz0, V* lz1, V& x)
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

// W lines to a vector, for the chunk-wise passes: eight where the processor has 512-bit
// registers, else four.
template <int W> LW_INLINE typename lw::Lanes<W>::Doubles& at (double* a, int j0) { return *reinterpret_cast<typename lw::Lanes<W>::Doubles*> (a + j0); }

// W floats widened to doubles. Written element by element this becomes one widening load; a
// conversion of a whole float vector is split into halves by the compiler.
LW_INLINE void widen (const float* p, lw::Doubles4& d) { d = lw::Doubles4 { p[0], p[1], p[2], p[3] }; }
LW_INLINE void widen (const float* p, lw::Doubles8& d) { d = lw::Doubles8 { p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7] }; }

} // namespace
} // namespace murr
