// twin-probe: the reverb engine on a raw file of interleaved stereo 32-bit floats.
//
//   lw_twin_probe --rate 48000 --block 128 --in in.f32 --out out.f32
//                 [--set id=value ...] [--at sample:id=value ...]
//
// Settings are the engine's own ids and plain values (DECAY in seconds, the flavour as its
// index); --at changes a setting from the first block that starts at or after the sample.
// Every setting the command line leaves alone keeps the engine's default.

#include "reverb/MurrEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{

struct Change
{
    long long at = 0;
    int index = 0;
    float value = 0.0f;
};

bool parseAssignment (const std::vector<lw::SettingInfo>& settings, const std::string& text, int& index, float& value)
{
    const auto eq = text.find ('=');
    if (eq == std::string::npos)
        return false;
    const auto id = text.substr (0, eq);
    for (int i = 0; i < (int) settings.size(); ++i)
    {
        if (settings[(size_t) i].id == juce::String (id))
        {
            char* end = nullptr;
            const auto v = std::strtod (text.c_str() + eq + 1, &end);
            if (end == text.c_str() + eq + 1 || *end != '\0')
                return false;
            index = i;
            value = (float) v;
            return true;
        }
    }
    return false;
}

int fail (const std::string& why)
{
    std::cerr << "twin-probe: " << why << "\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    double rate = 48000.0;
    int block = 128;
    std::string inPath, outPath;
    std::vector<Change> changes;
    // The engine's own description: its ids and defaults.
    const auto description = murr::settings();

    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        if (a + 1 >= argc)
            return fail ("missing value after " + arg);
        const std::string val = argv[++a];
        if (arg == "--rate")
            rate = std::atof (val.c_str());
        else if (arg == "--block")
            block = std::atoi (val.c_str());
        else if (arg == "--in")
            inPath = val;
        else if (arg == "--out")
            outPath = val;
        else if (arg == "--set" || arg == "--at")
        {
            Change c;
            std::string assignment = val;
            if (arg == "--at")
            {
                const auto colon = val.find (':');
                if (colon == std::string::npos)
                    return fail ("--at takes sample:id=value");
                c.at = std::atoll (val.substr (0, colon).c_str());
                assignment = val.substr (colon + 1);
            }
            if (! parseAssignment (description, assignment, c.index, c.value))
                return fail ("not a setting: " + assignment);
            changes.push_back (c);
        }
        else
            return fail ("unknown option " + arg);
    }
    if (rate < 8000.0 || rate > 384000.0 || block < 1 || block > 65536 || inPath.empty() || outPath.empty())
        return fail ("needs --rate, --block (1 to 65536), --in and --out");

    std::ifstream in (inPath, std::ios::binary);
    if (! in)
        return fail ("cannot read " + inPath);
    in.seekg (0, std::ios::end);
    const auto bytes = (long long) in.tellg();
    in.seekg (0);
    std::vector<float> samples ((size_t) (bytes / (long long) sizeof (float)), 0.0f);
    in.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    const long long frames = (long long) samples.size() / 2;

    // Later changes win: apply them in the order of their sample positions.
    std::stable_sort (changes.begin(), changes.end(), [] (const Change& x, const Change& y) { return x.at < y.at; });

    murr::Engine engine;
    engine.prepare (rate, block, 2);

    std::vector<float> settings;
    for (const auto& s : description)
        settings.push_back (s.def);
    lw::HostInfo host;
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out ((size_t) frames * 2, 0.0f);

    for (long long o = 0; o < frames; o += block)
    {
        for (const auto& c : changes)
            if (c.at <= o)
                settings[(size_t) c.index] = c.value;
        const int m = (int) std::min<long long> (block, frames - o);
        buffer.setSize (2, m, false, false, true);
        for (int i = 0; i < m; ++i)
        {
            buffer.setSample (0, i, samples[(size_t) (2 * (o + i))]);
            buffer.setSample (1, i, samples[(size_t) (2 * (o + i) + 1)]);
        }
        engine.setSideChain (nullptr, nullptr);
        engine.process (buffer, settings.data(), host);
        for (int i = 0; i < m; ++i)
        {
            out[(size_t) (2 * (o + i))] = buffer.getSample (0, i);
            out[(size_t) (2 * (o + i) + 1)] = buffer.getSample (1, i);
        }
    }

    std::ofstream file (outPath, std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.data()), (std::streamsize) (out.size() * sizeof (float)));
    return file ? 0 : fail ("cannot write " + outPath);
}
