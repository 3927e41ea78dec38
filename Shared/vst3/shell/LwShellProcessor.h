#pragma once

// The plug-in's audio processor, shared by every edition of the series. It knows nothing of
// the effect it hosts: it publishes the descriptor's rows as host parameters, owns one engine
// made by the descriptor's factory and hands it every block with the current plain values.
// Around that: bus layouts, mono feed, an optional side chain and MIDI path, a latency-aligned
// dry path for its own bypass crossfade, output sanitising and meters, the host's tempo and
// song position, latency and tail, and the face's stored text.

#include "LwHostValues.h"
#include "LwParameterLayout.h"
#include "LwPresets.h"
#include "LwShellDescriptor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace lw
{

class ShellProcessor : public juce::AudioProcessor,
                       public juce::Timer,
                       public HostValueRefresh
{
public:
    /** The edition's processor: takes its descriptor from makeShellDescriptor. */
    ShellProcessor();

    /** A processor on another descriptor (called twice: once for the buses, once for the copy kept).
        Throws std::bad_function_call when the descriptor carries no engine factory. */
    explicit ShellProcessor (const std::function<ShellDescriptor()>& makeDescriptor);

    ~ShellProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // juce::Timer: engine upkeep and latency follow-up, every 50 ms on the message thread.
    void timerCallback() override;

    /** The audio buses the descriptor's flags ask for. */
    static BusesProperties makeBuses (const ShellDescriptor& descriptor);

    // For the editor and the saved state.
    int paramIndex (const juce::String& id) const { return lw::paramIndex (descriptor, id); }

    /** Every row's current plain value, in row order; out holds one float per row. */
    void snapshotValues (float* out) const noexcept;
    std::vector<float> snapshotValues() const;

    /** Keeps the first 8000 characters of the face's text. */
    void setUiText (const juce::String& text);
    juce::String getUiText() const;

    static constexpr int maxUiTextLength = 8000;

    /** The edition's presets; null for an edition that ships none. */
    PresetBank* presets() const noexcept { return presetBank.get(); }

    const ShellDescriptor descriptor;
    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<PresetBank> presetBank;

    std::atomic<float> peak { 0.0f };
    std::atomic<float> rms { 0.0f };
    std::atomic<float> bpm { 120.0f };
    std::atomic<bool> playing { false };
    std::atomic<bool> hasPos { false };
    std::atomic<double> ppq { 0.0 };
    std::atomic<int> uiRevision { 0 };
    std::atomic<double> winScale { 0.0 };

private:
    void processMidiEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void runMidi (juce::MidiBuffer& midi, int numSamples);
    HostInfo captureHost();
    void snapshotIntoValues() noexcept;
    bool bypassOn() const noexcept;
    bool bypassedNow() const noexcept { return hostBypass || bypassOn(); }

    std::vector<std::atomic<float>*> rawValues;
    std::vector<float> values;
    juce::AudioParameterBool* bypassParam = nullptr;
    // Keeps a host's value that is not a number, or infinite, out of the switches and option
    // rows (the number rows are guarded in their ranges): see keepHostValuesFinite.
    struct FiniteGuard;
    std::unique_ptr<FiniteGuard> finiteGuard;
    void keepHostValuesFinite();
    int bypassIndex = -1;
    bool hostBypass = false; // inside processBlockBypassed: the host bypasses on top of the parameter

    juce::CriticalSection uiLock;
    juce::String uiText;

    juce::AudioBuffer<float> dryBuffer { 2, 0 };
    juce::AudioBuffer<float> sideBuffer { 2, 0 };
    juce::AudioBuffer<float> dryRing { 2, 0 };
    int ringPos = 0;
    float bypassMix = 0.0f;
    float bypassStep = 0.001f;
    std::atomic<bool> prepared { false };

    // A program the host selected, whose values the host has still to hear of (in the next
    // block); a restore clears it. The parameters a preset sets, for that report.
    std::atomic<bool> programToReport { false };
    std::vector<juce::RangedAudioParameter*> presetParams;
    void reportProgramValues();
    // Some value has moved, or the host has selected a program, since construction.
    std::atomic<bool> valuesMoved { false };
    bool setQuietly (juce::RangedAudioParameter& param, float plain);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellProcessor)
};

} // namespace lw
