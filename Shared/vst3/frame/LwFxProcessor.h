#pragma once

// The frame every effect engine is built on. It implements the whole engine interface once:
// cleaned input, a dry path lined up with the engine's delay, gliding MIX / OUTPUT / BYPASS,
// a gate around delay changes, a guard against broken output, meters and the report.
// An engine derives from it and supplies run() plus whichever hooks it needs.

#include "LwEngine.h"

#include <atomic>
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
    virtual void run (double* left, double* right, int count) = 0;
    virtual void reportMore (juce::DynamicObject&) {}
    virtual void afterMix (const float* /*left*/, const float* /*right*/, int /*count*/) {}
    virtual void setValue (const juce::String& /*key*/, const juce::var& /*value*/) {}
    virtual void onMessage (const juce::var&) {}

    // What the engine reads; only the frame writes these.
    double fs = 48000.0;       // the sample rate
    const float* p = nullptr;  // the settings of this block, in the order of their description
    HostInfo host;
    bool hasSide = false;
    double sideL[chunkLength] {}, sideR[chunkLength] {};
    double dryL[chunkLength] {}, dryR[chunkLength] {};

private:
    void renderChunk (float* left, float* right, int offset, int m);
    double mixTarget() const noexcept;
    double gainTarget() const noexcept;
    double bypassTarget() const noexcept;
    void takeGoals() noexcept;

    const int numSettings, mixIndex, outIndex, bypassIndex;
    std::vector<float> previous, current;
    bool ready = false, started = false;
    // Where the glides stand at the end of the last chunk: the wet share, the output gain, the
    // bypass amount (0 to 1) and the delay-change gate (0 shut, 1 open).
    double mix = 1.0, gain = 1.0, byp = 0.0, gate = 1.0;
    int lat = 0;  // the delay the dry path applies now, in samples
    int wait = 0; // samples to keep the gate shut after a delay change
    std::vector<float> dryLineL, dryLineR;
    int dpos = 0; // where the next dry sample is written in the rings
    double chunkInPeak = 0.0, chunkOutPeak = 0.0;
    double busySeconds = 0.0, spanSeconds = 0.0;
    const float* sidePtrL = nullptr;
    const float* sidePtrR = nullptr;
    double workL[chunkLength] {}, workR[chunkLength] {};
    double ramp[chunkLength] {}; // (i + 1) / rampLength, the glides' share at each sample
    int rampLength = 0;
    // The glides' targets change only with the settings, so they are worked out once per change;
    // their step per chunk depends only on the chunk's length.
    double mixGoal = 1.0, gainGoal = 1.0, bypassGoal = 0.0;
    double glideK = 0.0;
    int glideLength = 0;
    int sideZeros = 0; // leading samples of sideL and sideR known to be zero

    std::atomic<float> inPk { 0.0f }, outPk { 0.0f };
    std::atomic<float> load { 0.0f }; // written once per window, read by report
    std::atomic<int> reportedLatency { 0 };
    std::atomic<int> liveChunks { 0 }, spanSamples { 0 };
};

} // namespace lw::fx
