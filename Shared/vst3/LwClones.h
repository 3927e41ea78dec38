#pragma once

// The shell's and the frame's per-block loops are built for newer x86-64 levels as well as for
// the baseline; the loader picks the best one the processor has, so the module still runs on an
// older processor. Contraction into fused multiply-adds is off in every clone: a fused step
// rounds once where the baseline rounds twice, and every clone must give the very same samples.
// Sanitizer builds keep the baseline only.

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__)
 #define LW_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default"), \
                                   optimize ("fp-contract=off")))
#else
 #define LW_CLONES
#endif

#define LW_INLINE inline __attribute__ ((always_inline))
