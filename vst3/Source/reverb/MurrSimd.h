#pragma once

// The hot per-chunk functions are built for newer x86-64 levels as well as for the baseline; the
// loader picks the best one the processor has, so the module still runs on an older processor.
// Sanitizer builds keep the baseline only: the loader runs the clones' resolvers before a
// sanitizer's runtime is set up, and ThreadSanitizer crashes there.

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define MURR_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
 #define MURR_CLONES
#endif

#define MURR_INLINE inline __attribute__ ((always_inline))
