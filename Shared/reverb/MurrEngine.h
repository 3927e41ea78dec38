#pragma once

// The reverb on the effect frame: takes the frame's cleaned grid steps through the network, the
// decay shaping and the output stage, changes flavour behind a fade, holds the tail on HOLD
// and sleeps when nothing is left to hear. The frame applies MIX, OUTPUT and bypass.

#include "LwFxProcessor.h"
#include "MurrDecay.h"
#include "MurrFlavours.h"
#include "MurrNetwork.h"
#include "MurrOutput.h"
#include "MurrSettings.h"

namespace murr
{

class Engine : public lw::fx::Processor
{
public:
    Engine();
    ~Engine() override;

    double tailSeconds (const float* settings) override;

    // Read by tests.
    int flavourNow() const noexcept { return current; }
    bool isAsleep() const noexcept { return asleep; }
    double fadeNow() const noexcept { return fade; }
    double inputGain() const noexcept { return inG; }
    const Network& network() const noexcept { return net; }
    Network& network() noexcept { return net; }
    const Output& output() const noexcept { return outStage; }
    Output& output() noexcept { return outStage; }
    long long chunksRun() const noexcept { return chunks; }
    int lastChunkLength() const noexcept { return lastChunk; }

protected:
    void start() override;
    void reset() override;
    void run (double* left, double* right, int count) override;
    void reportMore (juce::DynamicObject& obj) override;

private:
    void configure (int flavourIndex, bool soft);
    void clear (bool keepInput);
    // One grid step: begun once (every stage's per-step work), its samples rendered in one or
    // more pieces, closed after the last (the stages' ends, the sleep test).
    void piece (double* left, double* right, int from, int n);
    void openStep();
    void render (double* left, double* right, int from, int n);
    void closeStep();

    static constexpr int stepLength = lw::fx::Processor::chunkLength;

    Network net;
    Output outStage;
    DecayPlan pl;
    int current = -1;
    const Flavour* fl = nullptr;
    double sizeMade = -1e9;
    double rtNow = 2.2;
    double fade = 1.0;
    double inG = -1.0;   // below 0: unset until the next step
    bool snap = true;
    bool asleep = false;
    long long quiet = 0;
    double activity = 0.0;
    long long chunks = 0; // grid steps begun
    int lastChunk = 0;    // samples of the last step rendered so far
    bool stepOpen = false;  // this step's per-step work is done (not asleep at its start)
    bool stepDead = false;  // something broke in this step: silence until the next
    double stepInput = 0.0, stepWet = 0.0; // the step's input and wet energy so far
    double wakeL[maxChunk] {}, wakeR[maxChunk] {}; // the silence a wake runs through

    // Per-step numbers kept while what they are made of stays the same.
    ChunkPace steadyPace;       // a step of paceN samples at paceFs that is not a snap
    int paceN = 0;
    double paceFs = 0.0;
    double hr = 1.0;            // hfRatio of DAMPING hrFor
    float hrFor = -1.0f;
    double modShape = 0.0;      // modulationShape of MODULATION modFor
    float modFor = -1.0f;
};

} // namespace murr
