#pragma once

// Offline rendering through the plug-in's own shell processor, as a host would drive it:
// the parameters are set through the host parameters, blocks go through processBlock, the
// processor's 50 ms upkeep runs every 50 ms of audio, and the delay it reports is taken out.

#include "RenderOptions.h"

#include <functional>

namespace lw
{
class ShellProcessor;
}

namespace lw::render
{

struct Outcome
{
    int code = ok;
    juce::String message;   // for the user when code is not ok
    juce::String warning;   // for the user even when it is (a damaged input)
    juce::int64 frames = 0; // written
    double rate = 0.0;
};

/** Applies --preset (a factory preset's name in any case, else one of the user's) and then sets
    each "--name value" on the matching parameter (by id, or by its name in any case). */
Outcome applyValues (ShellProcessor& processor, const Options& options);

/** One line per parameter: the option, its range and unit, its default. */
juce::String describeParameters (const ShellProcessor& processor);

/** The outcome's code when progress() asked to stop. */
constexpr int stopped = -1;

/** The option names of the processor's parameters, as the command line takes them. */
juce::StringArray parameterOptionNames (const ShellProcessor& processor);

/** Renders the input file (or an impulse) into the output file. The output appears only when
    everything has been written: the audio goes to a temporary file beside it first, which is
    removed if anything fails or progress() answers false. */
Outcome render (ShellProcessor& processor, const Options& options,
                const std::function<bool (double done)>& progress);

} // namespace lw::render
