#pragma once

// How an edition's parameter rows become the host's parameters:
// knob travel, value text, what a typed text means, and the repair of mis-decoded texts.

#include "LwShellDescriptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace lw
{

/** One host parameter per row, in row order. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (const ShellDescriptor& descriptor);

/** Index of the first row whose id equals the text exactly; -1 when none does. */
int paramIndex (const ShellDescriptor& descriptor, const juce::String& id);

/** The knob travel of a number row: logarithmic, square law or linear by its resolved style. */
juce::NormalisableRange<float> knobTravel (const SettingInfo& row);

/** The host's display of a number row's value (no unit: the host shows the label beside it). */
juce::String valueText (float value);

/** A text typed into a number row's field, read: its number in the row's unit, limited to the
    row's range, and whether it had to be limited. A text without a number has no value. */
struct TypedReading
{
    bool hasNumber = false;
    float value = 0.0f;
    bool limited = false;
};
TypedReading readTyped (const SettingInfo& row, const juce::String& text);

/** What a text typed into the host's field means for a number row, limited to its range; a text
    without a number keeps current. */
float typedValue (const SettingInfo& row, const juce::String& text, float current);

/** A text whose UTF-8 bytes were read one byte per character, spelled correctly again;
    every other text unchanged. */
juce::String repairText (const juce::String& text);

} // namespace lw
