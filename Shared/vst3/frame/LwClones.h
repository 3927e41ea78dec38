#pragma once

// The per-block loops of the shell, the frame and the reverb are built for newer x86-64 levels
// as well as for the baseline; the loader picks the best one the processor has, so the module
// still runs on an older processor. LW_CLONES has the compiler make the versions of one function
// body; LW_BASELINE, LW_AVX2 and LW_AVX512 build a function for one level (LW_VERSIONS is 1 where
// the newer levels exist): hand-made versions of one function under one name, which the loader
// picks between, for loops that want a different vector width on each level, or functions of
// names of their own that the code picks between itself. A member
// function is not made in versions itself: it hands over to functions that are (the reverb's
// Versions classes), so its declaration is plain and the same in every file.
//
// The floating-point rule, for every version: a multiply and an add may be contracted into one
// fused multiply-add wherever the level has the instruction (the baseline has none). A fused
// step rounds once where two steps round twice, so the versions agree to rounding rather than
// bit for bit, and tests that compare one version or form with another allow for rounding; in
// return the loops take one instruction where they would take two.
//
// Sanitizer builds keep the baseline only: the loader runs the clones' resolvers before a
// sanitizer's runtime is set up, and ThreadSanitizer crashes there.

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define LW_VERSIONS 1
 #define LW_CONTRACTION optimize ("fp-contract=fast")
 #define LW_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default"), LW_CONTRACTION))
 #define LW_BASELINE __attribute__ ((target ("default"), LW_CONTRACTION))
 #define LW_AVX2 __attribute__ ((target ("arch=x86-64-v3"), LW_CONTRACTION))
 #define LW_AVX512 __attribute__ ((target ("arch=x86-64-v4"), LW_CONTRACTION))
#else
 #define LW_VERSIONS 0
 #define LW_CLONES
 #define LW_BASELINE
#endif

#define LW_INLINE inline __attribute__ ((always_inline))

namespace lw
{
/** The vectors every loop is written with: W lanes of doubles, floats, ints or 64-bit ints.
    They may alias the arrays they are loaded from, so a loop can read an aligned array of
    doubles through them directly. */
template <int W>
struct Lanes
{
    typedef double Doubles __attribute__ ((vector_size (W * sizeof (double)), may_alias));
    typedef float Floats __attribute__ ((vector_size (W * sizeof (float)), may_alias));
    typedef int Ints __attribute__ ((vector_size (W * sizeof (int)), may_alias));
    typedef long long Longs __attribute__ ((vector_size (W * sizeof (long long)), may_alias));
};

using Doubles2 = Lanes<2>::Doubles;
using Doubles4 = Lanes<4>::Doubles;
using Doubles8 = Lanes<8>::Doubles;
using Floats2 = Lanes<2>::Floats;
using Floats4 = Lanes<4>::Floats;
using Floats8 = Lanes<8>::Floats;
using Ints4 = Lanes<4>::Ints;
using Ints8 = Lanes<8>::Ints;
using Longs4 = Lanes<4>::Longs;
using Longs8 = Lanes<8>::Longs;
} // namespace lw

/** The largest lane of a vector of magnitudes (none of them NaN). */
template <typename V>
LW_INLINE auto largestLane (const V& v) noexcept
{
    auto largest = v[0];
    for (unsigned i = 1; i < sizeof (V) / sizeof (v[0]); ++i)
        largest = largest < v[i] ? v[i] : largest;
    return largest;
}
