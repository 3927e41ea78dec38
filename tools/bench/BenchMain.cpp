// fenwild-bench: how many times faster than real time the whole plug-in path runs (shell
// processor, engine and all) with every parameter at its default, playing and asleep, and
// how much memory one instance holds. By default it measures the shipped module, loaded from
// its bundle through the framework's VST3 hosting as a host would; --in-process measures the
// processor linked into this program instead (handier under a profiler). --peer BUNDLE URI
// (repeatable) measures another LV2 plug-in as well, and our own LV2 bundle beside it, both
// through the same small lilv host in the same run, and prints how much faster ours goes.

#include "BenchReport.h"
#include "HeapCount.h"
#include "Lv2Peer.h"

#include <LwShellProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Options become a Settings, a Bench is built from it, and makeInstance() has to succeed before
// the first run. main then takes one instance through a fixed sequence: a noise warm-up, the timed
// noise runs, an untimed stretch of silence, and the timed silent runs. The order matters because
// the processor is never reset in between, so each figure describes the state the previous step
// left behind. The exit code is 0 for success or help, 1 when no instance could be made and 2 for
// a bad command line.
constexpr const char* programName = "fenwild-bench";

struct Settings
{
    double seconds = 20.0; // audio per run
    int repeats = 5;
    std::vector<int> blocks { 32, 256 }; // --block N measures that one block size
    double rate = 48000.0;
    std::string module = LW_VST3_BUNDLE; // empty: the linked-in processor
    std::vector<std::pair<std::string, std::string>> peers; // LV2 bundle folder and URI
};

/** Reads the command line; on a fault returns false with `error` naming the argument (empty
    for --help). */
bool parse (int argc, char* argv[], Settings& s, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return false;
        if (arg == "--in-process")
        {
            s.module.clear();
            continue;
        }
        if (arg == "--peer")
        {
            if (i + 2 >= argc)
            {
                error = "--peer needs an LV2 bundle folder and a plug-in URI";
                return false;
            }
            s.peers.emplace_back (argv[i + 1], argv[i + 2]);
            i += 2;
            continue;
        }
        const bool known = arg == "--module" || arg == "--seconds" || arg == "--repeats"
                        || arg == "--block" || arg == "--rate";
        if (! known)
        {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc)
        {
            error = arg + " needs a value";
            return false;
        }
        const std::string text = argv[++i];
        if (arg == "--module")
        {
            s.module = text;
            if (s.module.empty())
            {
                error = "--module wants the path of a .vst3 bundle";
                return false;
            }
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod (text.c_str(), &end);
        const bool number = ! text.empty() && end != nullptr && *end == '\0' && std::isfinite (v);
        const bool whole = number && v == std::floor (v);
        if (arg == "--seconds" && number && v > 0.0 && v <= 3600.0)
            s.seconds = v;
        else if (arg == "--repeats" && whole && v >= 1 && v <= 100)
            s.repeats = (int) v;
        else if (arg == "--block" && whole && v >= 1 && v <= 8192)
            s.blocks = { (int) v };
        else if (arg == "--rate" && number && v >= 8000 && v <= 768000)
            s.rate = v;
        else
        {
            const char* range = arg == "--seconds" ? "more than 0 and at most 3600"
                              : arg == "--repeats" ? "a whole number from 1 to 100"
                              : arg == "--block"   ? "a whole number from 1 to 8192"
                                                   : "8000 to 768000";
            error = arg + " wants " + range + ", not \"" + text + "\"";
            return false;
        }
    }
    return true;
}

class Bench
{
public:
    Bench (const Settings& s, int blockSize) : settings (s), block (blockSize), buffer (2, blockSize)
    {
        juce::Random random (1234);
        noise.resize ((size_t) (s.rate * 2.0)); // two seconds, interleaved L/R, cycled
        for (auto& x : noise)
            x = (random.nextFloat() * 2.0f - 1.0f) * 0.25f;
    }

    /** Makes and prepares one instance; returns an empty text or why it could not. */
    juce::String makeInstance()
    {
        const auto held = lw::bench::heldBytes();
        const auto asked = lw::bench::newCount();

        if (settings.module.empty())
        {
            auto shell = std::make_unique<lw::ShellProcessor>();
            linked = shell.get();
            processor = std::move (shell);
        }
        else
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, settings.module);
            if (types.isEmpty())
                return "no VST3 module could be loaded from " + juce::String (settings.module);
            juce::String error;
            processor = format.createInstanceFromDescription (*types[0], settings.rate, block, error);
            if (processor == nullptr)
                return "the module did not make an instance: " + error;
        }
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (settings.rate, block);
        processor->prepareToPlay (settings.rate, block);

        const auto after = lw::bench::newCount();
        instanceHeld = lw::bench::heldBytes() - held;
        instanceNewCalls = after.calls - asked.calls;
        instanceNewBytes = after.bytes - asked.bytes;
        return {};
    }

    /** Runs `seconds` of audio; returns the time spent in processBlock, in seconds. */
    double run (double seconds, bool silent)
    {
        const auto blocks = (long) std::ceil (seconds * settings.rate / block);
        const auto upkeepEvery = std::max (1L, (long) std::lround (0.05 * settings.rate / block));
        double busy = 0.0;
        for (long b = 0; b < blocks; ++b)
        {
            fill (silent);
            const auto before = lw::bench::newCallsOnThisThread(); // the audio thread's calls only
            const auto t0 = std::chrono::steady_clock::now();
            processor->processBlock (buffer, midi);
            busy += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            processingNewCalls += lw::bench::newCallsOnThisThread() - before;
            ++processedBlocks;
            if (linked != nullptr && b % upkeepEvery == 0)
                linked->timerCallback(); // the host's message thread would do this
        }
        return busy;
    }

    /** Median and best of several runs, as multiples of real time. */
    std::pair<double, double> measure (bool silent)
    {
        // Runs follow one another without a reset, each continuing from the noise position and
        // processor state of the last.
        return lw::bench::medianAndBestSpeed (settings.repeats, settings.seconds,
                                              [&] (double seconds) { return run (seconds, silent); });
    }

    const Settings settings;
    const int block;
    std::unique_ptr<juce::AudioProcessor> processor;
    lw::ShellProcessor* linked = nullptr; // set when the processor is the linked-in one
    std::size_t instanceHeld = 0, instanceNewCalls = 0, instanceNewBytes = 0;
    // Totals over every run() call, the warm-up and the silent lead-in included.
    std::size_t processingNewCalls = 0, processedBlocks = 0;

private:
    void fill (bool silent)
    {
        if (silent)
        {
            buffer.clear();
            return;
        }
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, noise[noisePos]);
            buffer.setSample (1, i, noise[noisePos + 1]);
            noisePos = (noisePos + 2) % noise.size();
        }
    }

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<float> noise;
    size_t noisePos = 0;
};
/** Noise through an LV2 plug-in in the small lilv host, block by block, as fast as it goes;
    returns the median and best speed of the runs, or why the plug-in could not run. */
std::string measureLv2 (const Settings& s, int block, const std::string& bundle, const std::string& uri,
                        std::string& name, std::pair<double, double>& speed)
{
    lw::bench::Lv2Peer peer;
    if (auto problem = peer.load (bundle, uri, s.rate, block); ! problem.empty())
        return problem;
    name = peer.name();
    juce::Random random (1234); // the same noise as the product's runs
    std::vector<float> noise ((size_t) (s.rate * 2.0));
    for (auto& x : noise)
        x = (random.nextFloat() * 2.0f - 1.0f) * 0.25f;
    std::vector<float> inL ((size_t) block), inR ((size_t) block), outL ((size_t) block), outR ((size_t) block);
    const float* in[2] = { inL.data(), inR.data() };
    float* out[2] = { outL.data(), outR.data() };
    std::size_t pos = 0;
    auto run = [&] (double seconds) {
        const auto blocks = (long) std::ceil (seconds * s.rate / block);
        double busy = 0.0;
        for (long b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                inL[(size_t) i] = noise[pos];
                inR[(size_t) i] = noise[pos + 1];
                pos = (pos + 2) % noise.size();
            }
            const auto t0 = std::chrono::steady_clock::now();
            peer.run (in, out, block);
            busy += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        }
        return busy;
    };
    run (1.0); // warm the caches
    speed = lw::bench::medianAndBestSpeed (s.repeats, s.seconds, run);
    return {};
}

/** Our LV2 bundle and each peer through the same host, one after another at one block size. */
int comparePeers (const Settings& s, int block)
{
    std::printf ("through one small lilv host, noise in, %d-sample blocks (median of %d runs of %.1f s):\n",
                 block, s.repeats, s.seconds);
    if (std::string (LW_LV2_BUNDLE).empty())
    {
        std::fprintf (stderr, "%s: this build has no LV2 bundle of its own to compare\n", programName);
        return 1;
    }
    std::string ownName;
    std::pair<double, double> own;
    if (auto problem = measureLv2 (s, block, LW_LV2_BUNDLE, LW_LV2_URI, ownName, own); ! problem.empty())
    {
        std::fprintf (stderr, "%s: %s\n", programName, problem.c_str());
        return 1;
    }
    std::printf ("  %-28s %8.1fx real time (best %.1fx)\n", ownName.c_str(), own.first, own.second);
    for (const auto& [bundle, uri] : s.peers)
    {
        std::string name;
        std::pair<double, double> peer;
        if (auto problem = measureLv2 (s, block, bundle, uri, name, peer); ! problem.empty())
        {
            std::fprintf (stderr, "%s: %s\n", programName, problem.c_str());
            return 1;
        }
        std::printf ("  %-28s %8.1fx real time (best %.1fx); %s goes %.2fx its speed\n", name.c_str(), peer.first,
                     peer.second, ownName.c_str(), own.first / peer.first);
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    Settings settings;
    std::string error;
    if (! parse (argc, argv, settings, error))
    {
        if (! error.empty())
        {
            std::fprintf (stderr, "%s: %s\nTry %s --help\n", programName, error.c_str(), programName);
            return 2;
        }
        std::printf ("Usage: %s [--seconds S] [--repeats N] [--block N] [--rate HZ] [--module PATH | --in-process]\n"
                     "       [--peer LV2_BUNDLE_DIR URI]...\n"
                     "Runs the whole plug-in path at its default parameters on one core and prints\n"
                     "how many times faster than real time it goes, playing (noise in) and asleep\n"
                     "(silence in, after the tail has died away), and what one instance holds.\n"
                     "Defaults: 20 s of audio per run, 5 runs, 32- and then 256-sample blocks (a fresh\n"
                     "instance for each), 48000 Hz, the module built beside this program (%s).\n"
                     "--peer also runs that LV2 plug-in and this build's own LV2 bundle through one small\n"
                     "lilv host at each block size (noise in) and prints how the speeds compare.\n",
                     programName, LW_VST3_BUNDLE);
        return 0;
    }

    const int cpu = lw::bench::pinToOneCore();
    juce::ScopedJuceInitialiser_GUI framework;
    for (size_t k = 0; k < settings.blocks.size(); ++k)
    {
        const int block = settings.blocks[k];
        Bench bench (settings, block);
        if (const auto problem = bench.makeInstance(); problem.isNotEmpty())
        {
            std::fprintf (stderr, "%s: %s\n", programName, problem.toRawUTF8());
            return 1;
        }

        const double tail = bench.processor->getTailLengthSeconds();
        if (k > 0)
            std::printf ("\n");
        lw::bench::printSetup (programName, bench.processor->getName().toRawUTF8(), settings.rate, block, cpu);
        if (bench.linked != nullptr)
            std::printf ("measured: the processor linked into this program\n");
        else
            std::printf ("measured: the module %s, loaded through VST3 hosting\n", settings.module.c_str());
        lw::bench::printBuild();
        std::printf ("latency %d samples, tail %.2f s\n", bench.processor->getLatencySamples(), tail);

        bench.run (1.0, false); // warm the caches and the engine
        const auto [playing, playingBest] = bench.measure (false);
        lw::bench::printPlaying (playing, settings.repeats, settings.seconds, playingBest);

        // Long enough in silence for the tail to die away and the engine to go to sleep: the
        // reverb sleeps once its tail is some 240 dB down, four times the 60 dB its tail time
        // reports, and its pre-delay line has stayed silent for its length.
        const double leadIn = (std::isfinite (tail) ? std::min (4.0 * tail, 480.0) : 0.0) + 2.0;
        bench.run (leadIn, true);
        const auto [sleeping, sleepingBest] = bench.measure (true);
        lw::bench::printSleeping (sleeping, leadIn, sleepingBest);

        std::printf ("one instance holds:   %.2f MiB on the heap after construction and prepare "
                     "(%zu calls to new asked for %.2f MiB meanwhile)\n",
                     lw::bench::mebibytes (bench.instanceHeld), bench.instanceNewCalls, lw::bench::mebibytes (bench.instanceNewBytes));
        std::printf ("calls to new inside processBlock: %zu in %zu blocks\n", bench.processingNewCalls, bench.processedBlocks);
        if (bench.linked == nullptr && bench.processingNewCalls > 0)
            std::printf ("  (through VST3 hosting these include the framework's own wrapper on both sides of the\n"
                         "  module boundary; --in-process counts the product's processor alone)\n");
        if (! settings.peers.empty())
            if (const int failed = comparePeers (settings, block); failed != 0)
                return failed;
    }
    return 0;
}
