#pragma once

// The frame every effect engine is built on. It implements the whole engine interface once:
// cleaned input, a dry path lined up with the engine's delay, gliding MIX / OUTPUT / BYPASS,
// a gate around delay changes, a guard against broken output, meters and the report.
// An engine derives from it and supplies run() plus whichever hooks it needs.
//
// The work that happens once per chunk (taking the settings and the song position, the glides'
// steps, the delay gate, an engine's own per-chunk work) runs on a fixed grid: every
// chunkLength samples counted from prepare, whatever the host's blocks. A host block that ends
// inside a grid step leaves the step open and the next block carries on with it, so with the
// settings held still the output is the same at every block size.

#include "LwEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace lw::fx
{

class Processor : public lw::Engine
{
public:
    static constexpr int chunkLength = 128;
    static constexpr int dryLength = 131072;
    static constexpr int dryMask = dryLength - 1;
    // The longest delay leaves this much of the ring between the oldest read and the newest
    // write, well over a chunk, so a delayed read never meets what a chunk is writing.
    static constexpr int delayMargin = 4096;
    static constexpr int largestDelay = dryLength - delayMargin;

    /** numSettings: size of the engine's settings description; the three indices are the
        engine's mix (percent), out (dB) and bypass settings, -1 for one it does not have. */
    Processor (int numSettings, int mixIndex, int outIndex, int bypassIndex);
    ~Processor() override;

    // lw::Engine
    void prepare (double sampleRate, int maxBlock, int channels) override;
    void process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& host) override;
    double tailSeconds (const float* settings) override;
    int latency() const override;
    int latencyFor (const float* settings) override;
    void update (const float* settings) override;
    void report (juce::DynamicObject& out) override;
    void setSideChain (const float* left, const float* right) override;
    void message (const juce::var& msg) override;
    juce::String saveState() override;
    void loadState (const juce::String& text) override;

    /** Clean one input sample: non-numbers and magnitudes below 1e-20 become 0, the rest is held to +-64. */
    static double clean (double x) noexcept;

protected:
    // Hooks for the engine.
    virtual void start() {}
    virtual void reset() {}
    virtual int ownLatency() { return 0; }
    virtual void changed() {}
    /** count (1 to chunkLength) samples of left and right, in place. The samples of one grid
        step may come in several calls, one after another: stepOffset says where this call
        starts in its step (0 for a step's first call), and a step's calls add up to
        chunkLength. */
    virtual void run (double* left, double* right, int count) = 0;
    virtual void reportMore (juce::DynamicObject&) {}
    virtual void afterMix (const float* /*left*/, const float* /*right*/, int /*count*/) {}
    virtual void setValue (const juce::String& /*key*/, const juce::var& /*value*/) {}
    virtual void onMessage (const juce::var&) {}

    // What the engine reads; only the frame writes these.
    double fs = 48000.0;       // the sample rate
    const float* p = nullptr;  // the settings of this grid step, in the order of their description
    HostInfo host;             // the song at the first sample of this grid step
    int stepOffset = 0;        // where the current run call starts in its grid step
    bool hasSide = false;
    // The side-chain and the delayed dry input of the current run call, from index 0.
    double sideL[chunkLength] {}, sideR[chunkLength] {};
    double dryL[chunkLength] {}, dryR[chunkLength] {};

private:
    void beginStep();
    void renderPiece (float* left, float* right, int offset, int m);
    void endStep();
    double mixTarget() const noexcept;
    double gainTarget() const noexcept;
    double bypassTarget() const noexcept;
    void takeGoals() noexcept;

    const int numSettings, mixIndex, outIndex, bypassIndex;
    // The latest settings from the host, taken into current at the next grid point; the
    // settings of the last step; the settings of this step (p points here).
    std::vector<float> incoming, previous, current;
    HostInfo incomingHost; // the song at the sample where the next piece starts
    int stepPos = 0;       // samples of the current grid step done, 0 to chunkLength - 1
    bool ready = false, started = false;
    // Where the glides stand at the end of the last chunk: the wet share, the output gain, the
    // bypass amount (0 to 1) and the delay-change gate (0 shut, 1 open).
    double mix = 1.0, gain = 1.0, byp = 0.0, gate = 1.0;
    int lat = 0;  // the delay the dry path applies now, in samples
    int wait = 0; // samples to keep the gate shut after a delay change
    std::vector<float> dryLineL, dryLineR;
    int dpos = 0; // where the next dry sample is written in the rings
    double chunkInPeak = 0.0, chunkOutPeak = 0.0;
    // The load meter: the counter's ticks spent in process and the audio they made, over a
    // window of about a second of audio; the clock and the counter where the window began.
    std::uint64_t busyTicks = 0, windowTicks = 0;
    double spanSeconds = 0.0, windowStart = 0.0;
    bool windowOpen = false;
    const float* sidePtrL = nullptr;
    const float* sidePtrR = nullptr;
    double workL[chunkLength] {}, workR[chunkLength] {};
    double ramp[chunkLength] {}; // (i + 1) / chunkLength, the glides' share at each sample of a step
    // This step's glides and gate at its two ends (mix, gain, bypass, gate: start then end),
    // whether anything moves between them, and whether an output sample broke in it.
    double stepEnds[8] {};
    bool stepGlides = false, stepBroken = false;
    // The glides' targets change only with the settings, so they are worked out once per change;
    // their step per chunk depends only on the chunk's length.
    double mixGoal = 1.0, gainGoal = 1.0, bypassGoal = 0.0;
    double glideK = 0.0;
    int glideLength = 0;
    int sideZeros = 0; // leading samples of sideL and sideR known to be zero

    std::atomic<float> inPk { 0.0f }, outPk { 0.0f };
    std::atomic<float> load { 0.0f }; // written once per window, read by report
    std::atomic<int> reportedLatency { 0 };
    // Pieces and samples run since prepare, counted up by the audio thread alone with plain
    // stores (no locked addition per block); the report takes what came since it last looked.
    std::atomic<std::uint32_t> liveChunks { 0 }, spanSamples { 0 };
    std::atomic<std::uint32_t> reportedChunks { 0 }, reportedSamples { 0 }; // where the report last looked
};

} // namespace lw::fx
