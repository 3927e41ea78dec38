// fenwild-render: renders an audio file, a batch of them, or an impulse response, through
// the plug-in offline.

#include "Batch.h"
#include "OfflineRender.h"

#include <LwShellProcessor.h>
#include <MurrEdition.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr const char* programName = "fenwild-render";

std::atomic<int> stopSignal { 0 };

extern "C" void onStopSignal (int signal)
{
    stopSignal.store (signal);
}

/** Ctrl-C, a kill or a closed terminal stop the render at the next block; the unfinished file
    is removed on the way out, and whatever was at the output path stays as it was. */
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    for (const int s : { SIGINT, SIGTERM, SIGHUP })
        sigaction (s, &action, nullptr);
}

/** The edition's factory presets, for the help text. */
std::string presetHelp (const lw::ShellProcessor& processor)
{
    auto* presets = processor.presets();
    if (presets == nullptr)
        return {};
    juce::StringArray names;
    for (int i = 0; i < presets->numPrograms(); ++i)
        names.add ("\"" + presets->programName (i) + "\"");
    return ("\nPresets (--preset NAME; any of the user's own too):\n  "
            + names.joinIntoString (", ") + "\n").toStdString();
}

/** The descriptor of the edition --edition names. */
lw::ShellDescriptor (*descriptorOf (const juce::String& edition)) ()
{
    return edition == "murr" ? &lw::makeMurrDescriptor : &lw::makeShellDescriptor;
}

/** What each job of a batch is started with: the edition and preset first, then the rest. */
juce::StringArray jobArguments (const lw::render::Options& options)
{
    juce::StringArray args { "--edition=" + options.edition };
    if (options.preset.isNotEmpty())
        args.add ("--preset=" + options.preset);
    args.addArray (lw::render::renderArguments (options));
    return args;
}

void printHelp (const lw::ShellProcessor& processor)
{
    std::cout
        << "Usage: " << programName << " [options] INPUT OUTPUT\n"
        << "       " << programName << " [options] INPUT... --out-dir DIR [--recursive] [--jobs N] [--overwrite]\n"
        << "       " << programName << " --impulse [--rate HZ] [--length SECONDS] [options] OUTPUT\n\n"
        << "Runs a mono or stereo audio file (WAV, AIFF, FLAC, Ogg Vorbis or Opus, CAF, W64 and\n"
        << "whatever else libsndfile reads) through " << processor.getName() << " as a host would, at the\n"
        << "file's own sample rate, and writes a stereo file that goes on for the reverb's tail after\n"
        << "the input ends. The output's name picks its format: .wav for WAV, .aif or .aiff for\n"
        << "AIFF, .flac for FLAC.\n"
        << "With --out-dir it renders every input into DIR under its own name, on every core.\n"
        << "With --impulse it writes the response to a single impulse instead.\n\n"
        << "Parameters (plain values in their own units; unset ones keep their defaults):\n"
        << lw::render::describeParameters (processor)
        << presetHelp (processor)
        << "\nOptions:\n"
        << "  --block N             block size handed to the processor, 1 to 8192 (default 256)\n"
        << "  --bits 16|24|32|float output samples: 16, 24 or 32-bit integer, or 32-bit float\n"
        << "                        (default: as the input; 24 for an impulse; FLAC holds 16 or 24)\n"
        << "  --no-tail             stop where the input ends\n"
        << "  --impulse             render the response to one impulse (mono into stereo)\n"
        << "  --rate HZ             the impulse's sample rate, 8000 to 768000 (default 48000)\n"
        << "  --length SECONDS      the impulse response's length, at most 3600 (default: the tail)\n"
        << "  --out-dir DIR         render every INPUT into DIR, keeping its name (and, with\n"
        << "                        --recursive, its sub-folder; .wav for a format it does not\n"
        << "                        write); an input is never written over\n"
        << "  --recursive           with --out-dir: render the audio files in folders too\n"
        << "  --jobs N              with --out-dir: renders at once (default: one per core)\n"
        << "  --overwrite           with --out-dir: replace renders already in DIR (without it\n"
        << "                        they are skipped)\n"
        << "  --edition kest|murr   the plug-in that renders: kest, " JucePlugin_Name " (default),\n"
        << "                        or murr, Fenwild Murr with every setting, flavour and preset\n"
        << "                        (--edition murr --help lists its parameters)\n"
        << "  --preset NAME         start from a preset of the edition (then the values given)\n"
        << "  --version             the version\n"
        << "  --help                this text\n\n"
        << "The processor's own delay is taken out, so the output lines up with the input.\n"
        << "A render, tail included, is at most one hour long; one the disk has no room for is\n"
        << "refused before it starts. The output appears only once it is complete (an existing\n"
        << "file is replaced then); a damaged input is rendered as far as its audio goes.\n"
        << "Exit status: 0 done (in a batch: none failed; skipped ones are no failure), 1 a file\n"
        << "could not be read or written (in a batch: any failed),\n"
        << "2 a wrong command line, 128 + the signal when stopped by one (130 for Ctrl-C).\n";
}

/** This very program, however it was started (by PATH, through a link), to run each job with. */
juce::File thisProgram()
{
    char buffer[4096];
    const auto n = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
    if (n > 0)
        return juce::File (juce::String::fromUTF8 (buffer, (int) n));
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

bool stderrIsTerminal() { return isatty (fileno (stderr)) != 0; }

int usage (const juce::String& error)
{
    std::cerr << programName << ": " << error << "\nTry " << programName << " --help\n";
    return lw::render::usageError;
}
} // namespace

int main (int argc, char* argv[])
{
    catchStopSignals();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI framework;
    juce::String error;
    const auto edition = lw::render::editionOf (args, error);
    if (! edition)
        return usage (error);
    lw::ShellProcessor processor (descriptorOf (*edition));

    const auto options = lw::render::parseOptions (args, lw::render::parameterOptionNames (processor), error);
    if (! options)
        return usage (error);

    if (options->help)
    {
        printHelp (processor);
        return lw::render::ok;
    }
    if (options->version)
    {
        std::cout << programName << " " << JucePlugin_VersionString << " (" << JucePlugin_Name << " by "
                  << JucePlugin_Manufacturer << ")\n";
        return lw::render::ok;
    }

    if (const auto set = lw::render::applyValues (processor, *options); set.code != lw::render::ok)
        return usage (set.message);

    if (options->batch())
    {
        auto plan = lw::render::planBatch (*options, juce::File::getCurrentWorkingDirectory());
        if (plan.empty())
        {
            std::cerr << programName << ": no audio files among the inputs\n";
            return lw::render::fileError;
        }
        const int jobs = options->jobs > 0 ? options->jobs : lw::render::defaultJobs();
        return lw::render::runBatch (plan, thisProgram(),
                                     jobArguments (*options), jobs, stderrIsTerminal(), stopSignal);
    }

    const bool showProgress = stderrIsTerminal();
    auto lastShown = std::chrono::steady_clock::now();
    bool shown = false;
    const auto began = lastShown;
    // Progress only for a person watching, and only once a render has run for a while.
    auto progress = [&] (double done)
    {
        if (stopSignal.load() != 0)
            return false;
        if (! showProgress)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastShown < std::chrono::milliseconds (200) || now - began < std::chrono::milliseconds (500))
            return true;
        lastShown = now;
        shown = true;
        std::fprintf (stderr, "\r%s: %3d%%", programName, (int) (done * 100.0));
        std::fflush (stderr);
        return true;
    };

    const auto outcome = lw::render::render (processor, *options, progress);
    if (shown)
        std::fprintf (stderr, "\r%s: %s\n", programName, outcome.code == lw::render::ok ? "100%" : "stopped");
    if (outcome.warning.isNotEmpty())
        std::cerr << programName << ": " << outcome.warning << "\n";
    if (outcome.code == lw::render::stopped)
    {
        std::cerr << programName << ": " << outcome.message << "\n";
        return 128 + stopSignal.load();
    }
    if (outcome.code != lw::render::ok)
    {
        if (outcome.code == lw::render::usageError)
            return usage (outcome.message);
        std::cerr << programName << ": " << outcome.message << "\n";
        return outcome.code;
    }
    return lw::render::ok;
}
