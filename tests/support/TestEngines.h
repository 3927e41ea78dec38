#pragma once

// Engines whose behaviour a test controls, and descriptors built around them, for testing the
// shell (and anything else that hosts an lw::Engine) without a real effect behind it.

#include "LwShellDescriptor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace lw::test
{

/** An engine that records what the shell hands it and answers with an output of the test's
    choosing. Everything it records on the audio path goes into storage sized up front. */
class TestEngine : public lw::Engine
{
public:
    enum class Output { passThrough, constant, nonFinite, silence };

    static constexpr int maxRecorded = 8192;

    explicit TestEngine (int numSettings = 3);

    // What it answers.
    Output output = Output::passThrough;
    float constantValue = 0.25f;
    int latencySamples = 0;        // what latency() and latencyFor() answer
    int tailDecayIndex = -1;       // tailSeconds answers this setting's value; 0 when -1
    std::function<void (juce::MidiBuffer&)> onMidi;  // a MIDI engine's own work, if any

    // What it saw.
    int prepareCalls = 0, processCalls = 0, midiCalls = 0, updateCalls = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0, preparedChannels = 0;
    int lastChannels = 0, lastSamples = 0;
    std::vector<float> lastSettings;
    HostInfo lastHost;
    bool sideWasNull = true;
    std::vector<float> sideSeenL, sideSeenR;   // the side chain of the last block
    std::vector<float> inputSeenL, inputSeenR; // the engine's input of the last block
    juce::String loadedState;
    juce::String stateToSave;

    // lw::Engine
    void prepare (double sampleRate, int maxBlock, int channels) override;
    void process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& host) override;
    double tailSeconds (const float* settings) override;
    int latency() const override { return latencySamples; }
    int latencyFor (const float*) override { return latencySamples; }
    void update (const float*) override { ++updateCalls; }
    void report (juce::DynamicObject&) override {}
    void setSideChain (const float* left, const float* right) override;
    void message (const juce::var&) override {}
    juce::String saveState() override { return stateToSave; }
    void processMidi (juce::MidiBuffer& midi, int numSamples, const float* settings, const HostInfo& host) override;
    void loadState (const juce::String& text) override { loadedState = text; }

private:
    const float* pendingSideL = nullptr;
    const float* pendingSideR = nullptr;
    int numSettings;
};

/** Rows "decay" (0.2..20 s, time), "mix" (0..100 %), "bypass" (switch); a TestEngine factory;
    the shell does its own bypass. Tests change what they need. */
ShellDescriptor makeTestDescriptor();

/** The engine of a processor made on a test descriptor. */
template <typename Processor>
TestEngine& testEngineOf (Processor& processor)
{
    return dynamic_cast<TestEngine&> (*processor.engine);
}

} // namespace lw::test
