#pragma once

// The loop's per-sample work: the sixteen lines' interpolating reads, their decay shelves and
// gains, the Hadamard mix and the writes back. Only linear steps happen here; everything that
// needs a transcendental function is worked out once per chunk.

#include "MurrDecay.h"

namespace murr
{

struct LoopLines;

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
};

/** Runs n samples; returns the tail's energy (left^2 + right^2) over them. */
double runLoopKernel (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);

} // namespace murr
