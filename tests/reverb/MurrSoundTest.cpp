// The reverb as it sounds: impulse responses and moves through the engine, measured.

#include "ReverbRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
using namespace murr::test;
using murr::Setting;

std::vector<float> wetOnly (Edition e)
{
    e.mix = 100.0f;
    return e.values();
}

TEST (ReverbSound, TailFallsSixtyDecibelsInTheTimesAsked)
{
    // Top of the band: 20 kHz or 0.45 fs; bottom: 20 Hz, where BASS (1.2) scales DECAY.
    struct Case { double fs; float decay, damping; };
    const Case cases[] = { { 44100, 2.2f, 40 }, { 48000, 2.2f, 40 }, { 96000, 2.2f, 40 },
                           { 48000, 1.0f, 0 }, { 48000, 4.0f, 80 } };
    for (const auto& c : cases)
    {
        Rig rig (c.fs);
        Edition e;
        e.decay = c.decay;
        e.damping = c.damping;
        const auto ir = rig.impulse (c.decay * 1.2 * 0.75 + 1.0, wetOnly (e));
        const double top = std::min (20000.0, 0.45 * c.fs);
        const double want1k = c.decay, wantTop = c.decay * murr::hfRatio (c.damping), wantLow = c.decay * 1.2;
        const double rt1k = bandDecay (ir.left, c.fs, 1000.0, 2.0);
        const double rtTop = bandDecay (ir.left, c.fs, top, 8.0);
        const double rtLow = bandDecay (ir.left, c.fs, 20.0, 4.0);
        std::printf ("fs %.0f DECAY %.1f TONE %.0f: 1 kHz %.3f s (%.3f), top %.3f s (%.3f), 20 Hz %.3f s (%.3f)\n",
                     c.fs, c.decay, c.damping, rt1k, want1k, rtTop, wantTop, rtLow, wantLow);
        EXPECT_NEAR (rt1k, want1k, want1k * 0.04) << c.fs;
        EXPECT_NEAR (rtTop, wantTop, wantTop * 0.05) << c.fs;
        // The narrow band at 20 Hz rings for about 0.4 s itself, so it is only measured where
        // the tail is much longer than that.
        if (wantLow >= 2.0)
        {
            EXPECT_NEAR (rtLow, wantLow, wantLow * 0.05) << c.fs;
        }
        EXPECT_NEAR (bandDecay (ir.right, c.fs, 1000.0, 2.0), want1k, want1k * 0.04) << c.fs;
    }
}

TEST (ReverbSound, ImpulseResponseAtTheDefaults)
{
    Rig rig (48000);
    const auto ir = rig.impulse (3.0, Edition().values());
    // MIX 30 %: the untouched impulse at 0.7, then the reflections after the 20 ms pre-delay.
    EXPECT_NEAR (ir.left[0], 0.7f, 1e-6f);
    EXPECT_NEAR (ir.right[0], 0.7f, 1e-6f);
    EXPECT_EQ (peakOf (ir.left, 1, 960 + 495), 0.0);
    const double early = peakOf (ir.left, 960, 960 + 4800), late = peakOf (ir.left, 48000, 96000);
    std::printf ("defaults at 48 kHz: dry %.3f, reflections peak L %.4f R %.4f, tail peak after 1 s %.5f, after 2.5 s %.6f\n",
                 ir.left[0], early, peakOf (ir.right, 960, 960 + 4800), late, peakOf (ir.left, 120000, 144000));
    EXPECT_GT (early, 0.01);
    EXPECT_LT (early, 0.3);
    EXPECT_GT (late, 0.0);
    EXPECT_LT (late, early);
    // Left and right differ: the reflections and the tail are taken apart.
    EXPECT_NE (rmsOf (ir.left, 960, 48000), rmsOf (ir.right, 960, 48000));
}

TEST (ReverbSound, MovesGlideWithoutClicks)
{
    struct Move { const char* what; Edition from, to; };
    Edition big, bright, dark, longer, shortest;
    big.size = 100.0f;
    bright.damping = 0.0f;
    dark.damping = 100.0f;
    longer.decay = 20.0f;
    shortest.decay = 0.2f;
    Edition small;
    small.size = 0.0f;
    const Move moves[] = { { "SIZE 55 to 100", Edition(), big }, { "SIZE 55 to 0", Edition(), small },
                           { "TONE 0 to 100", bright, dark }, { "TONE 100 to 0", dark, bright },
                           { "DECAY 0.2 to 20", shortest, longer }, { "DECAY 20 to 0.2", longer, shortest } };
    const double fs = 48000;
    for (const auto& m : moves)
    {
        Rig rig (fs);
        const auto a = rig.run (sine (1.0, fs, 330.0, 0.5), wetOnly (m.from));
        const auto b = rig.run (sine (1.0, fs, 330.0, 0.5), wetOnly (m.to));
        const double before = largestStep (a.left, 24000, 48000);
        const double after = std::max (largestStep (b.left, 1, 24000), largestStep (b.right, 1, 24000));
        EXPECT_GT (before, 0.0) << m.what;
        EXPECT_LT (after, 3.0 * std::max (before, largestStep (b.left, 24000, 48000))) << m.what;
    }
}

TEST (ReverbSound, FlavourChangeFadesOutAndIn)
{
    const double fs = 48000;
    Rig rig (fs, 128, Rig::Path::full);
    auto v = fullDefaults();
    v[Setting::mix] = 100.0f;
    // A whole number of 128-sample steps, so the blocks below each run one step.
    rig.run (noise (24064.0 / fs, fs, 0.5), v);
    ASSERT_EQ (rig.reverb().flavourNow(), 1);

    v[Setting::flavour] = 4.0f; // Plate
    // 6 ms down with Hall still running (288 samples: three chunks of 128), then Plate.
    const double expectedFade[] = { 1.0 - 128.0 / 288.0, 1.0 - 256.0 / 288.0, 0.0, 128.0 / 288.0, 256.0 / 288.0, 1.0 };
    const int expectedFlavour[] = { 1, 1, 1, 4, 4, 4 };
    std::vector<float> out;
    for (int b = 0; b < 6; ++b)
    {
        const auto y = rig.run (noise (128.0 / fs, fs, 0.5, 7 + (unsigned) b), v);
        out.insert (out.end(), y.left.begin(), y.left.end());
        EXPECT_EQ (rig.reverb().flavourNow(), expectedFlavour[b]) << "block " << b;
        EXPECT_NEAR (rig.reverb().fadeNow(), expectedFade[b], 1e-9) << "block " << b;
    }
    // The wet signal is all but silent where Plate is taken up; its input rises from 0.
    EXPECT_LT (std::abs (out[3 * 128 - 1]), 1e-6);
    EXPECT_LT (std::abs (out[3 * 128]), 0.02);
    EXPECT_GT (rig.reverb().inputGain(), 0.0);
    EXPECT_LT (rig.reverb().inputGain(), 0.5);
    EXPECT_TRUE (allFinite (out));

    // Right after a clear (here: the first block after prepare) the change is immediate.
    Rig fresh (fs, 128, Rig::Path::full);
    fresh.run (noise (128.0 / fs, fs, 0.5), v);
    EXPECT_EQ (fresh.reverb().flavourNow(), 4);
    EXPECT_EQ (fresh.reverb().fadeNow(), 1.0);
}

TEST (ReverbSound, SleepsAfterSilenceAndWakesOnTheFirstSample)
{
    const double fs = 48000;
    Rig rig (fs);
    Edition e;
    e.decay = 0.2f;
    const auto wet = wetOnly (e);
    rig.impulse (0.3, wet);
    EXPECT_FALSE (rig.reverb().isAsleep());
    const auto quiet = rig.run (silence (2.0, fs), wet);
    ASSERT_TRUE (rig.reverb().isAsleep());
    EXPECT_EQ (peakOf (quiet.left, quiet.left.size() - 24000), 0.0);

    auto wake = silence (1.0, fs);
    wake[100] = 0.5f;
    const auto y = rig.run (wake, wet);
    EXPECT_FALSE (rig.reverb().isAsleep());
    EXPECT_EQ (peakOf (y.left, 0, 100), 0.0);
    EXPECT_GT (peakOf (y.left, 100, 24000), 0.001);
}

TEST (ReverbSound, HoldKeepsTheTailsLevel)
{
    const double fs = 48000;
    Rig rig (fs, 256, Rig::Path::full);
    auto v = fullDefaults();
    v[Setting::mix] = 100.0f;
    rig.run (noise (0.5, fs, 0.5), v);
    v[Setting::hold] = 1.0f;
    const auto held = rig.run (silence (2.0, fs), v);
    const double early = rmsOf (held.left, 12000, 36000), late = rmsOf (held.left, 72000, 96000);
    EXPECT_GT (early, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (late / early), 0.0, 1.0);

    // Nothing new enters while holding.
    const auto loud = rig.run (noise (0.5, fs, 1.0, 3), v);
    const auto after = rig.run (silence (0.5, fs), v);
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (after.left, 0, 24000) / early), 0.0, 1.0);
    EXPECT_EQ (rig.engine().tailSeconds (v.data()), 60.0);

    juce::DynamicObject report;
    rig.engine().report (report);
    EXPECT_TRUE ((bool) report.getProperty ("holding"));

    // Released, the tail decays again.
    v[Setting::hold] = 0.0f;
    const auto released = rig.run (silence (2.0, fs), v);
    EXPECT_LT (rmsOf (released.left, 72000, 96000), early * 0.01);
}

TEST (ReverbSound, FiniteAndBoundedAtEveryExtreme)
{
    const double fs = 48000;
    const auto burst = join (noise (0.3, fs, 1.0), silence (0.5, fs));
    double loudest = 0.0;
    for (float decay : { 0.2f, 20.0f })
        for (float size : { 0.0f, 100.0f })
            for (float damping : { 0.0f, 100.0f })
            {
                Rig rig (fs);
                Edition e;
                e.decay = decay;
                e.size = size;
                e.damping = damping;
                const auto y = rig.run (burst, wetOnly (e));
                // Jump straight to the opposite corner while it rings.
                Edition o;
                o.decay = decay < 1 ? 20.0f : 0.2f;
                o.size = 100.0f - size;
                o.damping = 100.0f - damping;
                const auto z = rig.run (burst, wetOnly (o));
                EXPECT_TRUE (allFinite (y.left) && allFinite (y.right) && allFinite (z.left) && allFinite (z.right));
                loudest = std::max ({ loudest, peakOf (y.left), peakOf (y.right), peakOf (z.left), peakOf (z.right) });
            }
    // Every flavour at the ends of BASS and DECAY, where the shelves work hardest.
    for (int f = 0; f < murr::numFlavours; ++f)
        for (float bass : { 0.25f, 2.5f })
            for (float decay : { 0.2f, 20.0f })
            {
                Rig rig (fs, 128, Rig::Path::full);
                auto v = fullDefaults();
                v[Setting::mix] = 100.0f;
                v[Setting::flavour] = (float) f;
                v[Setting::bass] = bass;
                v[Setting::decay] = decay;
                v[Setting::damping] = 100.0f;
                const auto y = rig.run (burst, v);
                EXPECT_TRUE (allFinite (y.left) && allFinite (y.right)) << f << " " << bass << " " << decay;
                loudest = std::max ({ loudest, peakOf (y.left), peakOf (y.right) });
            }
    std::printf ("loudest wet peak over the extremes, full-scale noise in: %.3f\n", loudest);
    EXPECT_LT (loudest, 8.0);
}

TEST (ReverbSound, OutOfRangeValuesAreHeldByTheEngine)
{
    const double fs = 48000;
    struct Case { float flavour, decay; int wantFlavour; double wantRt; };
    const Case cases[] = { { 7.0f, 50.0f, 4, 20.0 }, { -3.0f, -1.0f, 0, 0.2 }, { 2.5f, 0.0f, 2, 0.2 } };
    for (const auto& c : cases)
    {
        Rig rig (fs, 256, Rig::Path::full);
        auto v = fullDefaults();
        v[Setting::mix] = 100.0f;
        v[Setting::flavour] = c.flavour;
        v[Setting::decay] = c.decay;
        const auto y = rig.run (join (noise (0.2, fs, 0.5), silence (0.5, fs)), v);
        EXPECT_EQ (rig.reverb().flavourNow(), c.wantFlavour);
        juce::DynamicObject report;
        rig.engine().report (report);
        EXPECT_NEAR ((double) report.getProperty ("rt"), c.wantRt, 1e-6);
        EXPECT_TRUE (allFinite (y.left) && allFinite (y.right));
        EXPECT_LT (peakOf (y.left), 8.0);
    }
}

TEST (ReverbSound, NonFiniteInsideStartsClean)
{
    const double fs = 48000;
    Rig rig (fs, 256, Rig::Path::full);
    auto v = fullDefaults();
    v[Setting::mix] = 100.0f;
    rig.run (noise (0.3, fs, 0.5), v);
    auto broken = v;
    broken[Setting::width] = NAN; // the output stage turns to not-a-number
    const auto y = rig.run (noise (0.05, fs, 0.5), broken);
    EXPECT_TRUE (allFinite (y.left) && allFinite (y.right));
    EXPECT_EQ (peakOf (y.left, 256), 0.0);

    // Back to sane values: the old tail is gone, new sound rings again.
    const auto after = rig.run (join (silence (0.05, fs), noise (0.3, fs, 0.5)), v);
    EXPECT_EQ (peakOf (after.left, 0, 2000), 0.0);
    EXPECT_GT (peakOf (after.left, 2400 + 960), 0.01);
    EXPECT_TRUE (allFinite (after.left));
}

} // namespace

namespace
{
TEST (ReverbSound, LowSampleRatesStayStable)
{
    // Below about 20 kHz some flavours' high shelf corner lies above the top of the band; the
    // loop must still decay in DECAY at 1 kHz and never grow.
    for (double fs : { 8000.0, 11025.0, 16000.0 })
        for (int f = 0; f < murr::numFlavours; ++f)
        {
            Rig rig (fs, 256, Rig::Path::full);
            auto v = fullDefaults();
            v[Setting::mix] = 100.0f;
            v[Setting::flavour] = (float) f;
            const auto ir = rig.impulse (3.0, v);
            EXPECT_TRUE (allFinite (ir.left) && allFinite (ir.right)) << fs << " " << f;
            EXPECT_LT (peakOf (ir.left), 1.0) << fs << " " << f;
            EXPECT_NEAR (bandDecay (ir.left, fs, 1000.0, 2.0), 2.2, 2.2 * 0.05) << fs << " " << f;
        }
}
} // namespace
