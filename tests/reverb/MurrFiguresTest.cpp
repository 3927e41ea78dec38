// The reverb's own figures: line lengths, flavour numbers, decay amounts, gains, tail times.

#include "reverb/MurrDecay.h"
#include "reverb/MurrEngine.h"
#include "reverb/MurrFlavours.h"
#include "reverb/MurrNetwork.h"
#include "reverb/MurrSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace
{
using namespace murr;

const Flavour& hall() { return flavours()[1]; }

bool isPrime (long v)
{
    if (v < 2)
        return false;
    for (long d = 2; d * d <= v; ++d)
        if (v % d == 0)
            return false;
    return true;
}

Network madeFor (const Flavour& f, double fs, double size)
{
    Network net;
    net.start (fs);
    net.takeUp (f);
    net.lengths (size, f);
    return net;
}

// The decay time that a trip gain gives a line of L samples.
double decayOf (double L, double fs, double lnGain) { return -std::log (1000.0) * L / (fs * lnGain); }

TEST (ReverbFigures, HallLengthsAtTheDefaults)
{
    const auto net = madeFor (hall(), 48000.0, 55.0);
    const double expected[numLines] = { 1277, 1409, 1481, 1637, 1721, 1931, 2053, 2281,
                                        2383, 2647, 2833, 3137, 3299, 3637, 3863, 4253 };
    for (int j = 0; j < numLines; ++j)
        EXPECT_EQ (net.lines().Lt[j], expected[j]) << "line " << j;
    EXPECT_EQ (net.lateSamples(), 789);
    // The first tap: the right side arrives a little later than the left.
    EXPECT_EQ (net.tapSamples (0, 0), 495);
    EXPECT_EQ (net.tapSamples (1, 0), 543);

    EXPECT_EQ (madeFor (hall(), 48000.0, 100.0).lines().Lt[numLines - 1], 9319);
}

TEST (ReverbFigures, EveryLineIsADistinctRisingPrime)
{
    for (const auto& f : flavours())
        for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
            for (double size : { 0.0, 55.0, 100.0 })
            {
                const auto net = madeFor (f, fs, size);
                std::set<long> seen;
                for (int j = 0; j < numLines; ++j)
                {
                    const long L = (long) net.lines().Lt[j];
                    EXPECT_TRUE (isPrime (L)) << f.name << " " << fs << " " << size << " line " << j;
                    if (j > 0)
                    {
                        EXPECT_GE (L, (long) net.lines().Lt[j - 1] + 2) << f.name << " " << fs << " " << size;
                    }
                    seen.insert (L);
                }
                EXPECT_EQ (seen.size(), (size_t) numLines);
            }
}

TEST (ReverbFigures, FlavourTable)
{
    struct Row { const char* name; double mean, erGain; int apN; };
    const Row rows[] = { { "Room", 34.717, 0.486522, 4 }, { "Hall", 56.727, 0.385633, 4 },
                         { "Chamber", 41.349, 0.437711, 4 }, { "Ambience", 23.688, 0.600927, 4 },
                         { "Plate", 49.216, 0.0, 6 } };
    ASSERT_EQ (flavours().size(), std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& f = flavours()[i];
        EXPECT_STREQ (f.name, rows[i].name);
        EXPECT_NEAR (f.meanLine, rows[i].mean, 0.0005) << f.name;
        EXPECT_NEAR (f.erGain, rows[i].erGain, 0.0000005) << f.name;
        EXPECT_EQ (f.apN, rows[i].apN);
        EXPECT_DOUBLE_EQ (f.lines[0], f.lo) << f.name;
        EXPECT_DOUBLE_EQ (f.lines[numLines - 1], f.hi) << f.name;
    }
    const double hallMs[numLines] = { 29.00, 31.97, 33.71, 37.16, 39.25, 43.97, 46.78, 51.98,
                                      54.38, 60.38, 64.39, 71.55, 75.21, 82.91, 88.00, 97.00 };
    for (int j = 0; j < numLines; ++j)
        EXPECT_NEAR (hall().lines[(size_t) j], hallMs[j], 0.005) << "line " << j;
    // The table is built once and shared.
    EXPECT_EQ (&flavours(), &flavours());
}

TEST (ReverbFigures, SettingsList)
{
    const auto list = settings();
    ASSERT_EQ (list.size(), (size_t) settingCount);
    const char* ids[] = { "predelay", "size", "decay", "damping", "diffusion", "width", "mix", "out",
                          "bass", "mod", "lowcut", "highcut", "flavour", "hold", "bypass" };
    for (int i = 0; i < settingCount; ++i)
        EXPECT_EQ (list[(size_t) i].id, ids[i]);
    EXPECT_EQ (list[bass].style, (int) lw::SettingInfo::frequency);
    EXPECT_EQ (list[flavour].options.size(), 5);
    EXPECT_EQ (list[flavour].max, 4.0f);
    EXPECT_EQ (list[flavour].def, 1.0f);
    EXPECT_EQ (list[hold].kind, (int) lw::SettingInfo::toggle);
}

TEST (ReverbFigures, ValuesAsTheEngineReadsThem)
{
    struct { float v; int flavour; } picks[] = { { 7.0f, 4 }, { -3.0f, 0 }, { 1.5f, 2 }, { 2.5f, 2 },
                                                 { 0.5f, 0 }, { 3.49f, 3 }, { NAN, 0 } };
    for (auto c : picks)
        EXPECT_EQ (flavourIndex (c.v), c.flavour) << c.v;
    EXPECT_FALSE (isOn (0.5f));
    EXPECT_TRUE (isOn (0.51f));
    EXPECT_EQ (decaySeconds (0.01f), 0.2);
    EXPECT_EQ (decaySeconds (90.0f), 20.0);
    EXPECT_NEAR (scale (0.0), 0.35, 1e-12);
    EXPECT_NEAR (scale (100.0), 2.0, 1e-12);
    EXPECT_NEAR (scale (55.0), 0.9128, 0.00005);
    EXPECT_NEAR (hfRatio (100.0), 0.06, 1e-12);
}

TEST (ReverbFigures, DecayAmountsKeepLongAndShortLinesTogether)
{
    const double fs = 48000.0, rt = 2.2, hr = hfRatio (40.0), bass = 1.2;
    const DecayPlan pl = decayPlan (hall(), fs);
    struct Row { double L, m0, m1, m2; };
    for (auto row : { Row { 1277, -0.083369, -0.058011, 0.006879 }, Row { 4253, -0.277649, -0.193207, 0.022905 } })
    {
        const LogGains m = solveLogGains (row.L, fs, rt, hr, bass, pl, false);
        EXPECT_NEAR (m.m0, row.m0, 0.000002) << row.L;
        EXPECT_NEAR (m.m1, row.m1, 0.000002) << row.L;
        EXPECT_NEAR (m.m2, row.m2, 0.000002) << row.L;
        EXPECT_NEAR (decayOf (row.L, fs, lnAt (m, pl, pl.x1)), 2.2, 0.001) << row.L;
        EXPECT_NEAR (decayOf (row.L, fs, lnAt (m, pl, pl.xT)), 2.2 * std::pow (0.06, 0.4), 0.001) << row.L;
        EXPECT_NEAR (decayOf (row.L, fs, lnAt (m, pl, pl.xB)), 2.64, 0.001) << row.L;
    }

    const LogGains flat = solveLogGains (1277, fs, rt, 1.0, 1.0, pl, false);
    EXPECT_NEAR (flat.m1, 0.0, 1e-9);
    EXPECT_NEAR (flat.m2, 0.0, 1e-9);
    EXPECT_NEAR (decayOf (1277, fs, lnAt (flat, pl, pl.xc)), 2.2, 0.001);

    const LogGains held = solveLogGains (4253, fs, rt, hr, bass, pl, true);
    EXPECT_EQ (held.m0, 0.0);
    EXPECT_EQ (held.m1, 0.0);
    EXPECT_EQ (held.m2, 0.0);
}

TEST (ReverbFigures, UnreachableDecayStaysWithinItsLimits)
{
    // A long line asked for a very short top: the trip loss is held, nothing grows.
    const double fs = 48000.0;
    const DecayPlan pl = decayPlan (hall(), fs);
    const LogGains m = solveLogGains (9319, fs, 0.2, hfRatio (100.0), 0.25, pl, false);
    EXPECT_GE (m.m1, -6.0);
    EXPECT_LE (m.m1, 2.0);
    EXPECT_GE (m.m2, -8.0);
    EXPECT_LE (m.m2, 4.0);
    EXPECT_NEAR (decayOf (9319, fs, lnAt (m, pl, pl.x1)), 0.2, 0.002);
    EXPECT_NEAR (decayOf (9319, fs, lnAt (m, pl, pl.xT)), 0.096, 0.005);
    EXPECT_NEAR (decayOf (9319, fs, lnAt (m, pl, pl.xB)), 0.096, 0.005);

    // Nowhere slower than 60 s, whatever is asked.
    for (double rt : { 0.2, 2.2, 20.0 })
        for (double hr : { 1.0, 0.06 })
            for (double bass : { 0.25, 2.5 })
            {
                const LogGains a = solveLogGains (9319, fs, rt, hr, bass, pl, false);
                for (double x : { pl.xB, pl.xa, pl.xb, pl.x1, pl.xc, pl.xT })
                    EXPECT_LT (lnAt (a, pl, x), 0.0);
            }
}

TEST (ReverbFigures, LoopNormAndLateGain)
{
    auto net = madeFor (hall(), 48000.0, 55.0);
    const auto pace = ChunkPace::make (128, 48000.0, true);
    const double norm = net.planLoop (pace, 2.2, hfRatio (40.0), 1.2, false, modulationShape (30.0), hall(), decayPlan (hall(), 48000.0));
    EXPECT_NEAR (norm, 0.16251, 0.000005);

    // The engine's output stage takes the tail to that gain on its first step (a snap) at the
    // defaults.
    auto held = std::make_unique<murr::Engine>(); // large: kept off the test's stack
    auto& engine = *held;
    engine.prepare (48000.0, 128, 2);
    std::vector<float> defaults;
    for (const auto& s : murr::settings())
        defaults.push_back (s.def);
    juce::AudioBuffer<float> block (2, 128);
    block.clear();
    engine.process (block, defaults.data(), {});
    EXPECT_NEAR (engine.output().tailGain(), 2.0003, 0.00005);
}

TEST (ReverbFigures, TailSeconds)
{
    murr::Engine engine;
    std::vector<float> s;
    for (const auto& e : settings())
        s.push_back (e.def);
    EXPECT_NEAR (engine.tailSeconds (s.data()), 2.96, 1e-6);
    s[decay] = 50.0f; // out of range: held to 20 s
    EXPECT_NEAR (engine.tailSeconds (s.data()), 0.02 + 24.0 + 0.3, 1e-5);
    s[hold] = 1.0f;
    EXPECT_EQ (engine.tailSeconds (s.data()), 60.0);
}

} // namespace
