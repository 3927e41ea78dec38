#pragma once

// The command line of fenwild-render, taken apart without knowing the edition: the tool's own
// options are fixed, every other "--name value" pair names one of the processor's parameters.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace lw::render
{

enum ExitCode : int { ok = 0, fileError = 1, usageError = 2 };

struct Options
{
    bool help = false;
    bool impulse = false;
    bool tail = true;
    juce::String input, output;
    std::optional<double> rate;    // impulse only: the input's own rate otherwise
    std::optional<double> length;  // impulse only, seconds
    int block = 256;
    std::optional<int> bits;
    std::vector<std::pair<juce::String, juce::String>> values; // parameter name, text as given
};

/** Parses argv; on failure returns nothing and sets `error` to a message for the user. */
std::optional<Options> parseOptions (const juce::StringArray& args, juce::String& error);

/** Reads a decimal number with nothing after it; nothing for anything else. */
std::optional<double> parseNumber (const juce::String& text);

} // namespace lw::render
