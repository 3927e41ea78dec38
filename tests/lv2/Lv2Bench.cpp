// lw-lv2-bench: how many times faster than real time the LV2 plug-in runs, loaded from its
// bundle by the small host as an LV2 host would, with every parameter at its default, playing
// (noise in) and asleep (silence in, after the tail has died away). The same measure as
// fenwild-bench gives for the VST3 module, so the two figures stand side by side. Debian's
// lv2bench cannot run the plug-in (it offers no options feature), hence this.

#include "BenchReport.h"
#include "HeapCount.h"
#include "Lv2Host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Settings
{
    double seconds = 20.0;
    int repeats = 5;
    int block = 256;
    double rate = 48000.0;
    double leadIn = 12.0; // LV2 has no tail query: long enough for the default DECAY's tail
    std::string bundle = LW_LV2_BUNDLE;
    std::string uri = LW_LV2_URI;
};

bool parse (int argc, char* argv[], Settings& s)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || i + 1 >= argc)
            return false;
        if (arg == "--bundle")
        {
            s.bundle = argv[++i];
            continue;
        }
        if (arg == "--uri")   // the plug-in in the bundle, for another edition's
        {
            s.uri = argv[++i];
            continue;
        }
        const double v = std::atof (argv[++i]);
        if (arg == "--seconds" && v > 0.0 && v <= 3600.0)
            s.seconds = v;
        else if (arg == "--repeats" && v >= 1 && v <= 100)
            s.repeats = (int) v;
        else if (arg == "--block" && v >= 1 && v <= 8192)
            s.block = (int) v;
        else if (arg == "--rate" && v >= 8000 && v <= 768000)
            s.rate = v;
        else if (arg == "--lead-in" && v >= 0.0 && v <= 600.0)
            s.leadIn = v;
        else
            return false;
    }
    return ! s.bundle.empty();
}

class Bench
{
public:
    Bench (const Settings& s, lw::lv2::Plugin& p)
        : settings (s), plugin (p), inL ((size_t) s.block), inR ((size_t) s.block), outL ((size_t) s.block), outR ((size_t) s.block)
    {
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> spread (-0.25f, 0.25f);
        noise.resize ((size_t) (s.rate * 2.0) * 2);
        for (auto& x : noise)
            x = spread (random);
    }

    double run (double seconds, bool silent)
    {
        const auto blocks = (long) std::ceil (seconds * settings.rate / settings.block);
        const float* in[2] = { inL.data(), inR.data() };
        float* out[2] = { outL.data(), outR.data() };
        double busy = 0.0;
        for (long b = 0; b < blocks; ++b)
        {
            fill (silent);
            // Only this thread's calls: it is the audio thread here, and the module's own
            // message thread may allocate meanwhile, as it may in any host.
            const auto before = lw::bench::newCallsOnThisThread();
            const auto t0 = std::chrono::steady_clock::now();
            plugin.run (in, out, (uint32_t) settings.block);
            busy += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            runNewCalls += lw::bench::newCallsOnThisThread() - before;
            ++runs;
        }
        return busy;
    }

    std::pair<double, double> measure (bool silent)
    {
        return lw::bench::medianAndBestSpeed (settings.repeats, settings.seconds,
                                              [&] (double seconds) { return run (seconds, silent); });
    }

    std::size_t runNewCalls = 0, runs = 0;

private:
    void fill (bool silent)
    {
        for (size_t i = 0; i < inL.size(); ++i)
        {
            inL[i] = silent ? 0.0f : noise[noisePos];
            inR[i] = silent ? 0.0f : noise[noisePos + 1];
            noisePos = (noisePos + 2) % noise.size();
        }
    }

    const Settings& settings;
    lw::lv2::Plugin& plugin;
    std::vector<float> inL, inR, outL, outR, noise;
    size_t noisePos = 0;
};
} // namespace

int main (int argc, char* argv[])
{
    Settings settings;
    if (! parse (argc, argv, settings))
    {
        std::printf ("Usage: lw-lv2-bench [--seconds S] [--repeats N] [--block N] [--rate HZ] [--lead-in S] [--bundle DIR] [--uri URI]\n"
                     "Runs the LV2 plug-in at its default parameters on one core, loaded from its bundle,\n"
                     "and prints how many times faster than real time it goes, playing (noise in) and\n"
                     "asleep (silence in, after --lead-in seconds of silence). Defaults: 20 s of audio\n"
                     "per run, 5 runs, 256-sample blocks, 48000 Hz, 12 s lead-in, the bundle built\n"
                     "beside this program (%s).\n", LW_LV2_BUNDLE);
        return argc > 1 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h") ? 0 : 2;
    }

    const int cpu = lw::bench::pinToOneCore();
    const auto held = lw::bench::heldBytes();
    lw::lv2::Plugin plugin (settings.bundle, settings.uri, settings.rate, settings.block);
    const auto instanceHeld = lw::bench::heldBytes() - held;
    if (! plugin.ok())
    {
        std::fprintf (stderr, "lw-lv2-bench: %s\n", plugin.error().c_str());
        return 1;
    }

    Bench bench (settings, plugin);
    bench.run (1.0, false); // warm the caches and the engine
    lw::bench::printSetup ("lw-lv2-bench", settings.uri.c_str(), settings.rate, settings.block, cpu);
    std::printf ("measured: the bundle %s, loaded through LV2 (patch:Set parameters, state interface)\n", settings.bundle.c_str());
    lw::bench::printBuild();
    std::printf ("latency %.0f samples (the latency port)\n", plugin.latency());

    const auto [playing, playingBest] = bench.measure (false);
    lw::bench::printPlaying (playing, settings.repeats, settings.seconds, playingBest);

    bench.run (settings.leadIn, true);
    const auto [sleeping, sleepingBest] = bench.measure (true);
    lw::bench::printSleeping (sleeping, settings.leadIn, sleepingBest);
    std::printf ("one instance holds:   %.2f MiB on the heap after loading, instantiation and prepare\n",
                 lw::bench::mebibytes (instanceHeld));
    std::printf ("calls to new inside run(): %zu in %zu runs (on the thread that runs the plug-in)\n", bench.runNewCalls, bench.runs);
    return 0;
}
