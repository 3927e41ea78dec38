#pragma once

// The reverb's signal path from the cleaned input to its three wet parts: the pre-delay line
// with the early reflections and the loop feed, the input all-passes that diffuse the feed,
// and the sixteen-line loop through a Hadamard matrix with per-line decay shelves.

#include "MurrDecay.h"
#include "MurrFlavours.h"
#include "MurrLoopKernel.h"
#include "MurrNumbers.h"
#include "MurrSmoothing.h"

#include "LwClones.h"

#include <vector>

namespace murr
{

/** The smallest power of two that is at least 256 and at least the bound. */
int ringSize (double bound);

/** Pre-delay: the raw input kept in a ring a side, and the loop's feed read from it PREDELAY
    plus the flavour's late time back. Both times slew when they move (MurrSmoothing.h), and
    the feed is read between samples while they do. */
struct PreDelay
{
    /** Makes the rings for fs. Allocates. */
    void prepare (double fs);
    /** Empties the rings; the times and the write position stay. */
    void reset();
    /** Writes count samples of input into the rings and reads the feed for samples from ..
        from + count - 1 of the step out of them, times the input gain (stepped by igStep
        before each sample); returns the input's energy. The step's times come from
        Network::planFeed. */
    double process (const double* inL, const double* inR, int from, int count, double* feedL, double* feedR);

    std::vector<float> ringL, ringR;
    int mask = 0;
    int w = 0;          // where the next input sample goes
    int chunkStart = 0; // where the last piece's first input sample went
    double pdC = 0.0; // PREDELAY now, samples: slews towards the setting
    double lateC = 0.0, lateTarget = 0.0; // the flavour's late time, samples
    double feedPos = 0.0;  // the feed's read delay at the end of the last step
    double feedStart = 0.0, feedStep = 0.0, feedEnd = 0.0; // this step's feed delay, its step per sample
    int feedWhole = 0; // feedEnd to the nearest sample, the read of a step where nothing moves
    double ig = 1.0, igStep = 0.0; // the input gain where the step stands, its step per sample
};

/** Early reflections: per side, a few taps of the pre-delay ring, each from one side of the
    input with its own gain, summed. A tap's time is the pre-delay's plus its own, which slews
    like the pre-delay's. */
struct Reflections
{
    /** Sets every tap to none. */
    void prepare();
    /** Takes up a flavour's taps: their gains and which side each is heard from. */
    void takeUp (const Flavour& f);
    /** Reads samples from .. from + count - 1 of the step's reflections out of the pre-delay's
        rings (already holding them). */
    void process (const PreDelay& pre, int from, int count, double* reflL, double* reflR);

    int nT = 0;
    double target[2][maxTaps] {}, now[2][maxTaps] {}; // the tap's own time, samples [side][tap]
    double start[2][maxTaps] {}, end[2][maxTaps] {};  // its whole read delay over the step ...
    double step[2][maxTaps] {};                       // ... and its step per sample
    int whole[2][maxTaps] {};                         // end to the nearest sample, for a still step
    double gain[2][maxTaps] {};
    int source[2][maxTaps] {}; // 0 left input, 1 right input
};

/** The input diffuser: four or six all-passes a side in series over the feed, their gain
    following DIFFUSION. */
struct Diffuser
{
    /** Makes the all-passes' rings for fs. Allocates. */
    void prepare (double fs);
    /** Empties the rings. */
    void reset();
    /** Takes up a flavour: how many all-passes, and their lengths. */
    void takeUp (const Flavour& f, double fs);
    /** Samples from .. from + count - 1 of the step's feed through the all-passes, in place. */
    void process (double* feedL, double* feedR, int from, int count);

    std::vector<float> apb; // regions 0..5 left, 6..11 right
    static constexpr int regionPad = 16; // one cache line of floats
    int region = 0, mask = 0, stride = 0, w = 0, apN = 0;
    int length[2 * maxAllPasses] {};
    double gq = 0.0; // gliding towards DIFFUSION's
    double gs[maxChunk] {}; // the gain at each sample of the step
};

class Network
{
public:
    /** Makes the rings for fs and sets every line's weights, rates and phases. Allocates. */
    void start (double fs);

    /** Takes up a flavour: its all-pass lengths and its reflection taps. */
    void takeUp (const Flavour& f);

    /** Line lengths, tap times and the late time for a SIZE. */
    void lengths (double sizePercent, const Flavour& f);

    /** Empties every memory (the pre-delay lines unless kept); positions and lengths stay. */
    void clear (bool keepInput);

    // A step of pace.n samples: first its plans (once, at the step's start), then its samples
    // in one or more pieces (from is the piece's place in the step, the pieces in order), then
    // endStep. The scratch below is indexed by the place in the step.

    /** The step's pre-delay, late and tap times, and the input gain ramp (ig0 stepped by
        igStep before each sample). */
    void planFeed (const ChunkPace& pace, double predelayMs, double ig0, double igStep);
    /** Pre-delay, reflections and the loop feed for a piece; returns the input energy. */
    double feed (const double* inL, const double* inR, int from, int count);

    /** The step's all-pass gain. */
    void planDiffuse (const ChunkPace& pace, double diffusionPercent);
    /** The piece's feed through the input all-passes, in place. */
    void diffuse (int from, int count);

    /** The step's line lengths, modulation and decay numbers; returns the energy out per unit
        put in. */
    double planLoop (const ChunkPace& pace, double rt, double hr, double bass, bool hold,
                     double modShape, const Flavour& f, const DecayPlan& pl);
    /** Runs the loop for a piece, fills the tail; returns the tail's energy. */
    double loop (int from, int count);

    /** After the step's last piece: the loop's writes still due, then the reads and numbers
        set exactly to the step's end. */
    void endStep();

    /** A flavour was taken up: every line is solved again on the next chunk. */
    void forgetSolutions() noexcept { sh.lastRt = -1.0; }

    int preRingLength() const noexcept { return pre.mask + 1; }

    /** With the tuned forms off, feed, diffuse and loop run the stages' plain blocks (the
        definition, for reading and for tests), which the tuned forms must match. */
    void useTunedForms (bool on) noexcept { tuned = on; }

    // What one chunk leaves for the output stage.
    double feedL[maxChunk] {}, feedR[maxChunk] {};
    double reflL[maxChunk] {}, reflR[maxChunk] {};
    double tailL[maxChunk] {}, tailR[maxChunk] {};
    double loopEnergy = 0.0; // left^2 + right^2 of the tail over the step so far

    // Read by tests and the engine's reports.
    const LoopLines& lines() const noexcept { return ln; }
    const Shelves& shelves() const noexcept { return sh; }
    int tapSamples (int side, int tap) const noexcept { return (int) early.target[side][tap]; }
    int lateSamples() const noexcept { return (int) pre.lateTarget; }
    int allPassSamples (int index) const noexcept { return diffuser.length[index]; }
    int numTaps() const noexcept { return early.nT; }

private:
    // The tuned forms of feed and diffuse: the same steps as the plain blocks, whole-sample
    // reads worked in runs of vectors while nothing moves. They are built for each processor
    // level: their bodies, always inlined, are made in versions by the members of Versions
    // (MurrNetwork.cpp), which the loader chooses between. The class's own declarations stay
    // plain, the same in every file.
    struct Versions;
    LW_INLINE void planFeedBody (const ChunkPace& pace, double predelayMs, double ig0, double igStep);
    LW_INLINE double feedBody (const double* inL, const double* inR, int from, int count);
    LW_INLINE void planDiffuseBody (const ChunkPace& pace, double diffusionPercent);
    LW_INLINE void diffuseBody (int from, int count);

    double fs = 48000.0;

    // The stages before the loop.
    PreDelay pre;
    Reflections early;
    Diffuser diffuser;
    bool tuned = true;
    bool moving = false;  // the feed's or a tap's delay moves over this step

    // The loop.
    std::vector<float> buf;
    int lineRegion = 0, lineMask = 0, lineStride = 0, lineW = 0;
    LoopLines ln;
    Shelves sh;
    double depth = 0.0;
    LoopScratch scratch;
    // How this step's loop goes when it comes in pieces (MurrLoopKernel.h): not yet known, its
    // reads done with its first piece and its writes with endStep, or sample by sample.
    enum class Parts { undecided, readsDone, bySample };
    Parts parts = Parts::undecided;
    int stepLength = 0;
    LoopKernelIo stepIo {}; // the whole step, for its pieces' writes
};

} // namespace murr
