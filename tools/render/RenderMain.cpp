// fenwild-render: renders a WAV file, or an impulse response, through the plug-in offline.

#include "OfflineRender.h"

#include <LwShellProcessor.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr const char* programName = "fenwild-render";

void printHelp (const lw::ShellProcessor& processor)
{
    std::cout
        << "Usage: " << programName << " [options] INPUT.wav OUTPUT.wav\n"
        << "       " << programName << " --impulse [--rate HZ] [--length SECONDS] [options] OUTPUT.wav\n\n"
        << "Runs a mono or stereo WAV (or AIFF) file through " << JucePlugin_Name << " as a host\n"
        << "would, at the file's own sample rate, and writes a stereo WAV file that goes on\n"
        << "for the reverb's tail after the input ends.\n"
        << "With --impulse it writes the response to a single impulse instead.\n\n"
        << "Parameters (plain values in their own units; unset ones keep their defaults):\n"
        << lw::render::describeParameters (processor)
        << "\nOptions:\n"
        << "  --block N             block size handed to the processor, 1 to 8192 (default 256)\n"
        << "  --bits 16|24|32       output samples: 16 or 24-bit integer, 32-bit float\n"
        << "                        (default: as the input; 24 for an impulse)\n"
        << "  --no-tail             stop where the input ends\n"
        << "  --impulse             render the response to one impulse (mono into stereo)\n"
        << "  --rate HZ             the impulse's sample rate (default 48000)\n"
        << "  --length SECONDS      the impulse response's length (default: the tail)\n"
        << "  --help                this text\n\n"
        << "The processor's own delay is taken out, so the output lines up with the input.\n"
        << "The output appears only once it is complete; an existing file is replaced then.\n"
        << "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong command line.\n";
}

bool stderrIsTerminal() { return isatty (fileno (stderr)) != 0; }
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = lw::render::parseOptions (args, error);
    if (! options)
    {
        std::cerr << programName << ": " << error << "\nTry " << programName << " --help\n";
        return lw::render::usageError;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    lw::ShellProcessor processor;

    if (options->help)
    {
        printHelp (processor);
        return lw::render::ok;
    }

    if (const auto set = lw::render::applyValues (processor, *options); set.code != lw::render::ok)
    {
        std::cerr << programName << ": " << set.message << "\nTry " << programName << " --help\n";
        return set.code;
    }

    const bool showProgress = stderrIsTerminal();
    auto lastShown = std::chrono::steady_clock::now();
    bool shown = false;
    const auto began = lastShown;
    // Progress only for a person watching, and only once a render has run for a while.
    auto progress = [&] (double done)
    {
        if (! showProgress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastShown < std::chrono::milliseconds (200) || now - began < std::chrono::milliseconds (500))
            return;
        lastShown = now;
        shown = true;
        std::fprintf (stderr, "\r%s: %3d%%", programName, (int) (done * 100.0));
        std::fflush (stderr);
    };

    const auto outcome = lw::render::render (processor, *options, progress);
    if (shown)
        std::fprintf (stderr, "\r%s: %s\n", programName, outcome.code == lw::render::ok ? "100%" : "stopped");
    if (outcome.code != lw::render::ok)
    {
        std::cerr << programName << ": " << outcome.message << "\n";
        return outcome.code;
    }
    return lw::render::ok;
}
