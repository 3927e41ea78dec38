#pragma once

// The shell's and the frame's per-block loops are built for newer x86-64 levels as well as for
// the baseline; the loader picks the best one the processor has, so the module still runs on an
// older processor. LW_CLONES has the compiler make the versions of one function body;
// LW_BASELINE, LW_AVX2 and LW_AVX512 mark hand-made versions of one function (LW_VERSIONS is 1
// where they exist), for loops that want a different vector width on each level.
// Contraction into fused multiply-adds is off in every version: a fused step rounds once where
// the baseline rounds twice, and every version must give the very same samples.
// Sanitizer builds keep the baseline only: the loader runs the clones' resolvers before a
// sanitizer's runtime is set up, and ThreadSanitizer crashes there.

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define LW_VERSIONS 1
 #define LW_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default"), \
                                   optimize ("fp-contract=off")))
 #define LW_BASELINE __attribute__ ((target ("default"), optimize ("fp-contract=off")))
 #define LW_AVX2 __attribute__ ((target ("arch=x86-64-v3"), optimize ("fp-contract=off")))
 #define LW_AVX512 __attribute__ ((target ("arch=x86-64-v4"), optimize ("fp-contract=off")))
#else
 #define LW_VERSIONS 0
 #define LW_CLONES
#endif

#define LW_INLINE inline __attribute__ ((always_inline))

/** The largest lane of a vector of magnitudes (none of them NaN). */
template <typename V>
LW_INLINE auto largestLane (const V& v) noexcept
{
    auto largest = v[0];
    for (unsigned i = 1; i < sizeof (V) / sizeof (v[0]); ++i)
        largest = largest < v[i] ? v[i] : largest;
    return largest;
}
