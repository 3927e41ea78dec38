#pragma once

// What a host hears of parameter gestures, counted per parameter index: the editor suites check
// that every begin has its end.

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace lw::test
{

// Counts gesture begins and ends per parameter index; value changes go to a subclass, if any.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    std::map<int, int> begins, ends;
};

} // namespace lw::test
