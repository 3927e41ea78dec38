#pragma once

// The loop's per-sample work: the sixteen lines' interpolating reads, their decay shelves and
// gains, the Hadamard mix and the writes back. Only linear steps happen here; everything that
// needs a transcendental function is worked out once per chunk.

#include "MurrDecay.h"
#include "MurrNumbers.h"

namespace murr
{

/** The loop lines' own state, one slot per line, so the per-sample work can run on several
    lines at once. */
struct LoopLines
{
    alignas(64) double Lt[numLines] {};   // target length: a whole prime number of samples
    alignas(64) double Lc[numLines] {};   // current length, slewing towards Lt
    alignas(64) double Dc[numLines] {};   // modulated read delay now ...
    alignas(64) double De[numLines] {};   // ... at the chunk end ...
    alignas(64) double dD[numLines] {};   // ... and its step per sample
    alignas(64) double ph[numLines] {};   // modulation phase, radians
    alignas(64) double rate[numLines] {}; // modulation rate, Hz
    alignas(64) double apz[numLines] {};  // memory of the interpolating all-pass read
    alignas(64) double bL[numLines] {}, bR[numLines] {}; // input weights

    // Per-chunk values, kept while what they come from stands still.
    alignas(64) double share[numLines] {};    // the line's part of the loop's energy out ...
    alignas(64) double shareFor[numLines] {}; // ... for this current length ...
    double shareRt = -1.0;                    // ... and this decay time
    // The modulation phase's sine and cosine, turned on by the phase's step from chunk to
    // chunk and worked out afresh every so many chunks, so rounding never builds up.
    alignas(64) double sinPh[numLines] {}, cosPh[numLines] {};
    alignas(64) double sinTurn[numLines] {}, cosTurn[numLines] {};
    int turnFor = 0;   // the chunk length the turns are for (0: none yet)
    int turnsLeft = 0; // turns before the next fresh sine
};

/** The kernel's working space for one chunk of up to maxChunk samples. It lives with the network
    rather than on the audio thread's stack, which a host may have made small. */
struct LoopScratch
{
    static constexpr int widest = 8;
    // The ways the stage-by-stage forms have taken through a group of lines, for tests: reads
    // steady over the chunk, in runs cut where a read moves by a sample, or sample by sample;
    // the shelves' numbers normalised (standing still) or as they are.
    enum : unsigned { tookSteady = 1, tookRuns = 2, tookGeneral = 4, tookNormalised = 8, tookPlainNumbers = 16 };
    unsigned took = 0;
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

/** The forms a chunk of the loop can take. They give the same samples to rounding; the plain
    form is the definition, the others are the same steps arranged to run fast. */
enum class LoopForm : int
{
    plain,      // one line and one sample at a time, written for reading (MurrLoopPlain.cpp)
    perSample,  // every line at once, sample by sample: fits any chunk
    fourLines,  // stage by stage over the chunk, four lines to a vector ...
    eightLines, // ... or eight; both only for lines longer than the chunk
};

/** The processor levels the fast forms are built for. A form built for a level runs only on a
    processor that has it; every form is also built for the baseline, where it runs anywhere. */
enum class LoopLevel : int { baseline, avx2, avx512 };

/** Whether this build has the level (sanitizer builds keep the baseline only), and whether this
    processor can run it. */
bool levelBuilt (LoopLevel level) noexcept;
bool levelRuns (LoopLevel level) noexcept;

/** Whether the form can run this chunk: the stage-by-stage forms read only samples written
    before the chunk, so every line must be longer than it. */
bool formFits (LoopForm form, const LoopLines& lines, int n) noexcept;

/** Runs n samples in the given form, built for the given level (the plain form has only the
    baseline); returns the tail's energy (left^2 + right^2) over them. For tests: the form must
    fit and the level must run. */
double runLoopForm (LoopForm form, LoopLevel level, LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);

/** Runs n samples in the fastest form that fits the chunk, at the best level the processor
    has: the one place where the form is chosen. */
double runLoopKernel (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);

/** A chunk cut into pieces, where the lines are longer than the whole chunk (partsFit): its
    reads, shelves, gains, mix and tail all at once (runLoopReads, with io describing the whole
    chunk), which need nothing of the chunk's feed; then the writes, which do, piece by piece
    (runLoopWrites, samples from .. to - 1, with the same io). Together they are the four-lines
    stage-by-stage form, step for step, so a chunk cut into pieces gives what it gives whole
    wherever that form runs whole chunks (every level below AVX-512). */
bool partsFit (const LoopLines& lines, int n) noexcept;
double runLoopReads (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);
void runLoopWrites (const LoopLines& lines, const LoopKernelIo& io, int from, int to);

/** The per-sample form at the best level: for the pieces of a chunk whose lines are too short
    for the parts; it carries on sample by sample where the last piece stopped. */
double runLoopBySample (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);

/** The plain form (MurrLoopPlain.cpp). */
double runLoopPlain (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io);

} // namespace murr
