#pragma once

// The last stage of a chunk: the three wet parts summed (reflections, the diffused feed sent
// straight out, the loop's tail), the plate's moving return, the stereo width, the low and
// high cuts and the fade of a flavour change. Also what the reverb publishes for its reports.

#include "MurrFlavours.h"
#include "MurrNetwork.h"
#include "MurrSmoothing.h"

#include "LwClones.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace murr
{

/** One second-order Butterworth section's numbers. */
struct Cut
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static Cut highPass (double f, double fs);
    static Cut lowPass (double f, double fs);
};

// The per-chunk members marked LW_INLINE are worked inside the output's tuned forms, built for
// each processor level (MurrOutput.cpp).

/** The plate's moving return: a short line a side read at a delay that swings slowly, the
    right side apart from the left. */
struct Wobble
{
    /** Makes the lines for fs. Allocates. */
    void prepare (double fs);
    /** Empties the lines and the reads' memories. */
    void reset();
    /** Moves the swing's depth and phase on by one chunk and works out the chunk's delays. */
    LW_INLINE void plan (const ChunkPace& pace, double depthTarget, double fs);
    /** Samples from .. from + n - 1 of the step, both sides through their lines, in place. */
    void process (double* left, double* right, int from, int n);

    std::vector<float> lineL, lineR;
    int mask = 0, w = 0;
    double wdep = 0.0, wph = 0.0; // depth, samples; phase, radians
    double endL = 0.0, endR = 0.0;             // the delays at the end of the last chunk
    double startL = 0.0, startR = 0.0, stepL = 0.0, stepR = 0.0; // this chunk's
    double memL = 0.0, memR = 0.0;             // the all-pass reads' memories
};

/** The low and the high cut: a Butterworth high-pass and low-pass a side, their corners
    gliding in pitch. The high cut always runs, so that it is warm when it comes into circuit,
    but replaces the signal only while it is in circuit. */
struct Cuts
{
    /** Puts the corners at 20 Hz and 20 kHz, with no numbers made yet. */
    void prepare (double fs);
    /** Empties the memories. */
    void reset();
    /** Moves the corners on by one chunk towards the settings and works out the numbers' steps
        per sample. */
    LW_INLINE void glide (const ChunkPace& pace, double lowCut, double highCut);
    /** Whether the numbers step over this chunk. */
    LW_INLINE bool stepping() const noexcept;
    /** Both sides through the cuts, in place. */
    void process (double* left, double* right, int n);
    /** After the chunk: numbers made again exactly for the corners, memories flushed. */
    LW_INLINE void endChunk();

    double fs = 48000.0;
    double lc = 20.0, hc = 20000.0; // the corners now
    bool hcIn = false;
    Cut low, high, lowStep, highStep;
    double cutsLc = -1.0, cutsHc = -1.0; // the corners low and high are made for
    double kF = 1.0, kFfs = 0.0;         // the corners' share of the way per chunk of kFn
    int kFn = 0;
    double lowZ[2][2] {}, highZ[2][2] {}; // [side][memory]

private:
    void makeCuts();
};

/** What the output stage needs of the step beside the network's scratch. */
struct FinishIn
{
    double rt = 2.2, norm = 1.0;
    double ig0 = 1.0, igStep = 0.0;     // input gain ramp
    double fade0 = 1.0, fade1 = 1.0;    // flavour-change fade over the chunk
    double width = 100.0, modShape = 0.0, lowCut = 20.0, highCut = 20000.0; // modShape: modulationShape()
};

class Output
{
public:
    /** Makes the wobble lines for fs and sets every value to its start. Allocates. */
    void start (double fs);

    /** Empties the filter and wobble memories and restarts the sums. */
    void clear();

    /** The step's gains, cuts and the plate's swing, once at the step's start. */
    void plan (const ChunkPace& pace, const Flavour& f, const FinishIn& in);
    /** Writes the wet signal of samples from .. from + n - 1 of the step into left and right
        (n samples each); returns their wet energy. */
    double render (double* left, double* right, const Network& net, int from, int n);
    /** After the step's last piece: the cuts' numbers made exactly for their corners, the
        memories flushed. */
    void endStep();

    /** Restarts the sums the reports are made of. */
    void restartSums() noexcept { wetSum = inSum = 0.0; count = 0; }

    void addInput (double energy) noexcept { inSum += energy; }
    void addSilence (int n) noexcept { count += n; }
    double wetTotal() const noexcept { return wetSum; }

    /** At the end of every run call: hands the sums over to the reporting thread. */
    void publish (double rtNow, bool holding) noexcept;

    /** The reverb's own keys of the report; also asks the audio thread to restart its sums. */
    void report (juce::DynamicObject& obj);

    /** Taken down by the audio thread at the start of a chunk: true when it was up. */
    bool takeClearRequest() noexcept
    {
        // Looked at first, so the usual chunk without a request needs no locked exchange; a
        // request raised just after the look is taken down on the next chunk.
        return clearRequest.load (std::memory_order_relaxed) && clearRequest.exchange (false);
    }

    /** For tests: with the still form off, every chunk takes the general form, which the still
        one must match. stillChunks counts the chunks the still form ran. With the tuned forms
        off, every chunk runs the plain blocks, which both tuned forms must match. */
    void useStillForm (bool on) noexcept { stillForm = on; }
    void useTunedForms (bool on) noexcept { tuned = on; }
    long long stillChunks() const noexcept { return stillRuns; }

    double tailGain() const noexcept { return tg; }
    bool highCutInCircuit() const noexcept { return cuts.hcIn; }
    double lowCorner() const noexcept { return cuts.lc; }
    double highCorner() const noexcept { return cuts.hc; }

private:
    // Per-sample ramps of one chunk.
    struct Ramps
    {
        double ig = 1.0, igStep = 0.0, tg = 0.0, tgStep = 0.0, wid = 1.0, widStep = 0.0;
        double fade = 1.0, fadeStep = 0.0, dir = 0.0;
        double wStartL = 0.0, wStartR = 0.0, wStepL = 0.0, wStepR = 0.0;
    };

    // The plain blocks in turn over a piece: the definition the tuned forms below follow. The
    // ramps are left where the piece leaves them, for the next piece of the step.
    double renderPlain (double* left, double* right, const Network& net, Ramps& in, int from, int n);

    // The tuned forms: both sides at once in one pass (renderMoving), and the step in which
    // nothing moves in two passes (renderStill). The plan, the render and the step's end are
    // built for each processor level: their bodies, always inlined, are made in versions by the
    // members of Versions (MurrOutput.cpp), which the loader chooses between. The class's own
    // declarations stay plain, the same in every file.
    struct Versions;
    LW_INLINE void planBody (const ChunkPace& pace, const Flavour& f, const FinishIn& in);
    LW_INLINE double renderBody (double* left, double* right, const Network& net, int from, int n);
    template <bool wobbling, bool stepping>
    // Always inlined into render, so that it is built for the same processor level as render
    // (the module's link-time optimisation would otherwise keep it apart, for the baseline).
    __attribute__ ((always_inline)) double renderMoving (double* left, double* right, const Network& net, Ramps& in, int from, int n);
    LW_INLINE double renderStill (double* left, double* right, const Network& net, const Ramps& in, int from, int n);

    double fs = 48000.0;
    double tg = 0.0, wid = 1.0;
    // This step's ramps, where the last piece left them, and the form its pieces take.
    Ramps ramps;
    bool wobbling = false, stepping = false, still = false;
    Cuts cuts;
    Wobble wobble;

    double wetSum = 0.0, inSum = 0.0;
    long long count = 0;
    bool stillForm = true, tuned = true;
    long long stillRuns = 0;

    std::atomic<float> pubWet { 0.0f }, pubInp { 0.0f }, pubCount { 1.0f }, pubRt { 2.2f };
    std::atomic<bool> pubHolding { false };
    std::atomic<bool> clearRequest { false };
};

} // namespace murr
