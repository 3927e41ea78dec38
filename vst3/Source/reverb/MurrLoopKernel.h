#pragma once

// The loop's per-sample work: the sixteen lines' interpolating reads, their decay shelves and
// gains, the Hadamard mix and the writes back. Only linear steps happen here; everything that
// needs a transcendental function is worked out once per chunk.

#include "MurrDecay.h"
#include "MurrNumbers.h"

namespace murr
{

struct LoopLines;

/** The kernel's working space for one chunk of up to maxChunk samples. It lives with the network
    rather than on the audio thread's stack, which a host may have made small. */
struct LoopScratch
{
    static constexpr int widest = 8;
    alignas(64) double ys[maxChunk * numLines];                 // the line outputs, sample-major
    alignas(64) float rows[3][(maxChunk + 1) * widest];         // a group's reads, a row per sample
    alignas(64) float straight[3][widest][maxChunk + 1];        // reads gathered where a ring wraps
};

struct LoopKernelIo
{
    float* buf;          // sixteen regions, `stride` floats apart, each a ring of mask + 1
    int stride, mask;
    int writeIndex;
    const double* feedL; // the diffused feed
    const double* feedR;
    double* tailL;       // the two combinations of the line outputs heard as the tail
    double* tailR;
    int n;
    LoopScratch* scratch;
};

/** Runs n samples; returns the tail's energy (left^2 + right^2) over them. */
double runLoopKernel (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);

} // namespace murr
