#pragma once

// Running a desktop tool (xdotool, xwininfo) and reading its answer, for the window tests.

#include <juce_core/juce_core.h>

namespace lw::test
{

// What the command printed on standard output, trimmed; empty if it did not start. Standard
// error is left out: xdotool reports there windows that vanished while it looked (a busy
// machine's passing windows), which is no answer to take.
inline juce::String standardOutputOf (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return {};
    auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return out.trim();
}

// Everything the command line printed, standard output and error, as it came.
inline juce::String outputOf (const juce::String& command)
{
    juce::ChildProcess child;
    if (! child.start (command))
        return {};
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return out;
}

} // namespace lw::test
