// Every fast form of the loop, built for every processor level this machine can run, against
// the loop's plain form: every way through a chunk must give the same sound. The test chooses
// the form and the level, not the processor.

#include "reverb/MurrDecay.h"
#include "reverb/MurrFlavours.h"
#include "reverb/MurrLoopKernel.h"
#include "reverb/MurrNetwork.h"
#include "reverb/MurrSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace murr;

constexpr double fs = 48000.0;
constexpr int ringLength = 16384, stride = ringLength + 16, mask = ringLength - 1;

const DecayPlan& hallPlan()
{
    static const DecayPlan pl = decayPlan (flavours()[1], fs);
    return pl;
}

struct Loop
{
    LoopLines lines;
    Shelves shelves;
    std::vector<float> buf = std::vector<float> ((size_t) stride * numLines, 0.0f);
    int w = 0;
    double lengths[numLines] {};
    float* line (int j) { return buf.data() + (size_t) j * stride; }
};

// One chunk in the given form; the scratch records the ways the form took.
double chunkIn (LoopForm form, LoopLevel level, Loop& s, const double* feedL, const double* feedR,
                double* tailL, double* tailR, int n, LoopScratch& scratch)
{
    const LoopKernelIo io { s.buf.data(), stride, mask, s.w, feedL, feedR, tailL, tailR, n, &scratch };
    const double energy = runLoopForm (form, level, s.lines, s.shelves, io);
    s.w = (s.w + n) & mask;
    return energy;
}

struct Case
{
    const char* name;
    int n;           // samples a chunk
    double shortest; // samples: the delay of line 0; the others are longer
    double step;     // delay step per sample (alternating in sign from line to line)
    int writeIndex;
    bool gliding;    // the shelves' numbers glide for two chunks, arrive in the third, then stand
};

// Lines at the given delays, the shelves solved for them, and memories that already hold sound.
Loop makeLoop (const Case& c, std::mt19937& rng)
{
    Loop s;
    std::uniform_real_distribution<double> u (-0.5, 0.5);
    for (auto& x : s.buf)
        x = (float) u (rng);
    LoopLines& L = s.lines;
    for (int j = 0; j < numLines; ++j)
    {
        // Whole delays and delays half a sample off, so some lines cross a whole sample.
        s.lengths[j] = std::round (c.shortest * (1.0 + 0.21 * j));
        L.Dc[j] = s.lengths[j] + (j % 3 == 0 ? 0.0 : 0.4999 + 0.03 * u (rng));
        // Steps a little uneven, so no sample lands within rounding of a whole-sample crossing
        // (there the two ways of stepping D may round to different whole parts).
        L.dD[j] = (j % 2 ? -c.step : c.step) * (j % 3 == 2 ? 0.5 : 1.0) * (1.0 + 0.1 * u (rng));
        L.apz[j] = 0.1 * u (rng);
        const double sign = (j & 2) ? -1.0 : 1.0;
        L.bL[j] = j % 2 == 0 ? sign * 0.25 : 0.0;
        L.bR[j] = j % 2 == 1 ? sign * 0.25 : 0.0;
    }
    Shelves& S = s.shelves;
    S.start();
    S.update (s.lengths, fs, 2.2, hfRatio (40.0), 1.2, false, hallPlan(), 1.0, true, c.n);
    for (int j = 0; j < numLines; ++j)
    {
        for (int k = 0; k < highSections; ++k)
        {
            S.hz0[k][j] = 0.01 * u (rng);
            S.hz1[k][j] = 0.01 * u (rng);
        }
        for (int k = 0; k < lowSections; ++k)
        {
            S.lz0[k][j] = 0.01 * u (rng);
            S.lz1[k][j] = 0.01 * u (rng);
        }
    }
    s.w = c.writeIndex;
    return s;
}

TEST (ReverbLoopKernel, EveryFormAtEveryLevelMatchesThePlainLoop)
{
    const Case cases[] = {
        { "steady lines, steady shelves", 128, 1277, 0.0, 5000, false },
        { "modulated, some lines cross a whole sample", 128, 1277, 0.004, 5000, false },
        { "slewing at the fastest", 128, 1277, 0.5, 5000, false },
        { "gliding shelves", 128, 1277, 0.004, 5000, true },
        { "the writes wrap around the ring", 128, 1277, 0.004, mask - 37, false },
        { "the reads wrap around the ring", 128, 1277, 0.004, 1300, false },
        { "a whole-sized chunk", 256, 1277, 0.004, 9000, false },
        { "an odd chunk", 7, 1277, 0.004, 200, true },
        { "a single sample", 1, 1277, 0.004, 200, false },
        { "lines shorter than the chunk", 256, 131, 0.004, 3000, false },
        { "short lines, gliding shelves", 256, 131, 0.004, 3000, true },
    };
    const struct { LoopLevel level; const char* name; } levels[] = {
        { LoopLevel::baseline, "baseline x86-64" }, { LoopLevel::avx2, "x86-64-v3 (AVX2)" }, { LoopLevel::avx512, "x86-64-v4 (AVX-512)" },
    };
    const struct { LoopForm form; const char* name; } forms[] = {
        { LoopForm::perSample, "per sample" }, { LoopForm::fourLines, "four lines a vector" }, { LoopForm::eightLines, "eight lines a vector" },
    };

    for (const auto& level : levels)
    {
        if (! levelBuilt (level.level) || ! levelRuns (level.level))
        {
            std::printf ("[ SKIPPED  ] the forms built for %s: %s\n", level.name,
                         levelBuilt (level.level) ? "this processor cannot execute them" : "not in this build");
            continue;
        }
        for (const auto& form : forms)
        {
            int fitted = 0;
            LoopScratch scratch;
            for (const Case& c : cases)
            {
                SCOPED_TRACE (std::string (form.name) + " at " + level.name + ": " + c.name);
                std::mt19937 rng (7);
                Loop a = makeLoop (c, rng), b = a;
                if (! formFits (form.form, a.lines, c.n))
                {
                    // Lines shorter than the chunk read what the chunk writes: only the sample
                    // by sample forms can run them.
                    EXPECT_NE (form.form, LoopForm::perSample);
                    continue;
                }
                ++fitted;
                std::uniform_real_distribution<double> u (-0.3, 0.3);
                std::vector<double> feedL ((size_t) c.n), feedR ((size_t) c.n);
                std::vector<double> tlA ((size_t) c.n), trA ((size_t) c.n), tlB ((size_t) c.n), trB ((size_t) c.n);
                double peak = 0.0, worst = 0.0;
                for (int chunk = 0; chunk < 4; ++chunk)
                {
                    for (int i = 0; i < c.n; ++i)
                    {
                        feedL[(size_t) i] = u (rng);
                        feedR[(size_t) i] = u (rng);
                    }
                    if (c.gliding)
                        for (Loop* s : { &a, &b })
                            s->shelves.update (s->lengths, fs, 0.6, hfRatio (90.0), 0.5, false, hallPlan(),
                                               chunk < 2 ? 0.3 : 1.0, false, c.n);
                    double De[numLines];
                    for (int j = 0; j < numLines; ++j)
                        De[j] = a.lines.Dc[j] + a.lines.dD[j] * c.n;
                    const double eA = chunkIn (LoopForm::plain, LoopLevel::baseline, a, feedL.data(), feedR.data(),
                                               tlA.data(), trA.data(), c.n, scratch);
                    const double eB = chunkIn (form.form, level.level, b, feedL.data(), feedR.data(), tlB.data(),
                                               trB.data(), c.n, scratch);
                    for (int i = 0; i < c.n; ++i)
                    {
                        peak = std::max ({ peak, std::abs (tlA[(size_t) i]), std::abs (trA[(size_t) i]) });
                        worst = std::max ({ worst, std::abs (tlA[(size_t) i] - tlB[(size_t) i]),
                                            std::abs (trA[(size_t) i] - trB[(size_t) i]) });
                    }
                    EXPECT_NEAR (eA, eB, 1e-9 * eA) << "chunk " << chunk;
                    // What the loop does after each chunk: delays land on their ends, numbers on theirs.
                    for (Loop* s : { &a, &b })
                    {
                        for (int j = 0; j < numLines; ++j)
                        {
                            s->lines.Dc[j] = De[j];
                            s->lines.apz[j] = flushed (s->lines.apz[j]);
                        }
                        s->shelves.endChunk();
                    }
                }
                EXPECT_GT (peak, 0.01);
                EXPECT_LT (worst, 1e-9 * peak);
                float bufWorst = 0.0f;
                for (size_t k = 0; k < a.buf.size(); ++k)
                    bufWorst = std::max (bufWorst, std::abs (a.buf[k] - b.buf[k]));
                EXPECT_LT (bufWorst, 1e-6f);
                for (int j = 0; j < numLines; ++j)
                {
                    EXPECT_NEAR (a.lines.apz[j], b.lines.apz[j], 1e-9) << j;
                    for (int k = 0; k < highSections; ++k)
                        EXPECT_NEAR (a.shelves.hz0[k][j], b.shelves.hz0[k][j], 1e-9) << j;
                    for (int k = 0; k < lowSections; ++k)
                        EXPECT_NEAR (a.shelves.lz1[k][j], b.shelves.lz1[k][j], 1e-9) << j;
                }
            }
            SCOPED_TRACE (std::string (form.name) + " at " + level.name);
            EXPECT_GE (fitted, 9);
            // The cases take the stage-by-stage forms every way they can go through a group.
            if (form.form != LoopForm::perSample)
            {
                for (unsigned way : { LoopScratch::tookSteady, LoopScratch::tookRuns, LoopScratch::tookGeneral,
                                      LoopScratch::tookNormalised, LoopScratch::tookPlainNumbers })
                    EXPECT_NE (scratch.took & way, 0u) << "way " << way;
            }
        }
    }
}

} // namespace

namespace
{
TEST (ReverbLoopKernel, ModulationFollowsTheSineOfEachPhase)
{
    // The lines' modulation over many chunks of changing lengths: every chunk-end delay is the
    // length plus depth x sin(phase), however the sine was come by.
    const Flavour& hall = flavours()[1];
    Network net;
    net.start (fs);
    net.takeUp (hall);
    net.lengths (55.0, hall);
    const DecayPlan pl = decayPlan (hall, fs);
    const double depth = hall.loopMod * 0.0003 * fs * std::pow (0.3, 1.5);
    double worst = 0.0;
    for (int chunk = 0; chunk < 3000; ++chunk)
    {
        const int n = chunk % 50 == 7 ? 77 : 128;
        net.planLoop (ChunkPace::make (n, fs, chunk == 0), 2.2, hfRatio (40.0), 1.2, false, modulationShape (30.0), hall, pl);
        net.loop (0, n);
        net.endStep();
        if (chunk < 200) // the depth glides in first
            continue;
        const LoopLines& L = net.lines();
        for (int j = 0; j < numLines; ++j)
            worst = std::max (worst, std::abs (L.De[j] - L.Lc[j] - depth * std::sin (L.ph[j])));
    }
    EXPECT_GT (depth, 1.0);
    EXPECT_LT (worst, 1e-10);
}
} // namespace
