#pragma once

// Small helpers for driving a shell processor the way a host does.

#include "LwShellProcessor.h"
#include "PlainValues.h"
#include "TestEngines.h"

#include <functional>

namespace lw::test
{

/** A play head that answers whatever the test put into it. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

/** Sets the layout and prepares, as a host does before audio starts. */
inline void prepare (ShellProcessor& p, double rate, int block,
                     juce::AudioChannelSet in = juce::AudioChannelSet::stereo(),
                     juce::AudioChannelSet out = juce::AudioChannelSet::stereo())
{
    auto layout = p.getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = in;
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = out;
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** Runs one block; fill(channel, sample) gives the input. */
inline juce::AudioBuffer<float> run (ShellProcessor& p, int channels, int samples,
                                     const std::function<float (int, int)>& fill)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, fill (c, i));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}

inline std::function<ShellDescriptor()> descriptorWith (const std::function<void (ShellDescriptor&)>& change)
{
    return [change]
    {
        auto d = makeTestDescriptor();
        change (d);
        return d;
    };
}

} // namespace lw::test
