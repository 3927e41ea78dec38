// The output stage: width, the cut filters' glides and in-circuit rule, the plate's return.

#include "ReverbRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace murr::test;
using murr::Setting;

std::vector<float> wet()
{
    auto v = fullDefaults();
    v[Setting::mix] = 100.0f;
    return v;
}

TEST (ReverbOutput, WidthZeroLeavesTheMidOnly)
{
    Rig rig (48000, 128, Rig::Path::full);
    auto v = wet();
    v[Setting::width] = 0.0f;
    const auto y = rig.impulse (0.5, v);
    EXPECT_EQ (y.left, y.right);
    EXPECT_GT (peakOf (y.left), 0.001);

    Rig wide (48000, 128, Rig::Path::full);
    const auto z = wide.impulse (0.5, wet());
    EXPECT_NE (z.left, z.right);
}

TEST (ReverbOutput, HighCutInCircuitRule)
{
    struct Case { float highCut; bool inCircuit; };
    for (auto c : { Case { 20000.0f, false }, Case { 19899.0f, true }, Case { 12000.0f, true } })
    {
        Rig rig (48000, 128, Rig::Path::full);
        auto v = wet();
        v[Setting::highcut] = c.highCut;
        rig.run (noise (0.1, 48000, 0.5), v);
        EXPECT_EQ (rig.reverb().output().highCutInCircuit(), c.inCircuit) << c.highCut;
    }

    // From 12 kHz up to 20 kHz the cut stays in circuit until its glided corner passes 19.5 kHz.
    Rig rig (48000, 128, Rig::Path::full);
    auto v = wet();
    rig.run (noise (0.1, 48000, 0.5), v);
    v[Setting::highcut] = 20000.0f;
    rig.run (noise (128.0 / 48000, 48000, 0.5), v);
    EXPECT_TRUE (rig.reverb().output().highCutInCircuit());
    EXPECT_LT (rig.reverb().output().highCorner(), 19500.0);
    rig.run (noise (0.5, 48000, 0.5), v);
    EXPECT_FALSE (rig.reverb().output().highCutInCircuit());
    EXPECT_EQ (rig.reverb().output().highCorner(), 20000.0);
}

TEST (ReverbOutput, LowCutGlidesInPitch)
{
    const double fs = 48000;
    Rig rig (fs, 128, Rig::Path::full);
    auto v = wet();
    v[Setting::lowcut] = 20.0f;
    rig.run (noise (0.05, fs, 0.5), v);
    ASSERT_EQ (rig.reverb().output().lowCorner(), 20.0);

    v[Setting::lowcut] = 1000.0f;
    double expected = 20.0;
    for (int b = 0; b < 4; ++b)
    {
        rig.run (noise (128.0 / fs, fs, 0.5), v);
        expected *= std::pow (1000.0 / expected, 1.0 - std::exp (-128.0 / (0.05 * fs)));
        EXPECT_NEAR (rig.reverb().output().lowCorner(), expected, 1e-9 * expected) << b;
    }
    rig.run (noise (1.0, fs, 0.5), v);
    EXPECT_EQ (rig.reverb().output().lowCorner(), 1000.0); // lands exactly within 0.01 Hz
}

TEST (ReverbOutput, PlateSendsItsDiffusedInputStraightOut)
{
    // Plate has no reflections: what leaves before the loop's first trip is the diffused input
    // at 0.5 x sqrt(0.7), one sample late through the unmoving return (MODULATION 0).
    const double fs = 48000;
    Rig rig (fs, 128, Rig::Path::full);
    auto v = wet();
    v[Setting::flavour] = 4.0f;
    v[Setting::mod] = 0.0f;
    v[Setting::predelay] = 0.0f;
    v[Setting::diffusion] = 0.0f; // the all-passes then only delay
    v[Setting::lowcut] = 20.0f;
    v[Setting::highcut] = 20000.0f;
    v[Setting::width] = 0.0f;     // mid only: both sides carry half of each
    const auto y = rig.impulse (0.1, v);
    // The first non-zero output arrives after the six all-passes and the one-sample return.
    size_t first = 0;
    while (first < y.left.size() && y.left[first] == 0.0f)
        ++first;
    int sides[2] = { 0, 0 };
    for (int s = 0; s < 6; ++s)
    {
        sides[0] += rig.reverb().network().allPassSamples (s);
        sides[1] += rig.reverb().network().allPassSamples (6 + s);
    }
    EXPECT_EQ ((int) first, std::min (sides[0], sides[1]) + 1);
    EXPECT_EQ (rig.reverb().network().numTaps(), 0);
    // One side has arrived; with width 0 the mid carries half of it.
    EXPECT_NEAR (y.left[first], 0.5 * std::sqrt (0.7) * 0.5, 0.005);
}

} // namespace

namespace
{
// The output stage's tuned forms against the other ways of running it on the same sound: a
// burst, its tail, then new settings (width, decay, both cuts) that glide in and settle again.
// With the still form off every chunk takes the general form; with the tuned forms off every
// chunk runs the plain blocks, the definition both tuned forms follow.
TEST (ReverbOutput, TunedFormsMatchThePlainBlocks)
{
    enum class Other { general, plain };
    struct Case { int flavour; Other other; };
    const Case cases[] = {
        { 0, Other::general }, { 1, Other::general }, { 2, Other::general }, { 3, Other::general },
        { 0, Other::plain }, { 1, Other::plain }, { 2, Other::plain }, { 3, Other::plain },
        { 4, Other::plain }, // the plate wobbles, so it never takes the still form
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "flavour " << c.flavour << (c.other == Other::plain ? ", plain" : ", general"));
        Rig still (48000, 128, Rig::Path::full), other (48000, 128, Rig::Path::full);
        if (c.other == Other::general)
            other.reverb().output().useStillForm (false);
        else
            other.reverb().output().useTunedForms (false);
        auto v = wet();
        v[Setting::flavour] = (float) c.flavour;
        const auto input = join (noise (0.3, 48000, 0.5), silence (0.7, 48000));
        auto a = still.run (input, v), b = other.run (input, v);
        v[Setting::width] = 60.0f;
        v[Setting::decay] = 5.0f;
        v[Setting::lowcut] = 300.0f;
        v[Setting::highcut] = 6000.0f;
        const auto a2 = still.run (input, v), b2 = other.run (input, v);
        a.left.insert (a.left.end(), a2.left.begin(), a2.left.end());
        b.left.insert (b.left.end(), b2.left.begin(), b2.left.end());
        a.right.insert (a.right.end(), a2.right.begin(), a2.right.end());
        b.right.insert (b.right.end(), b2.right.begin(), b2.right.end());

        if (c.flavour != 4)
        {
            EXPECT_GT (still.reverb().output().stillChunks(), 100);
        }
        EXPECT_EQ (other.reverb().output().stillChunks(), 0);
        double worst = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
            worst = std::max ({ worst, std::abs ((double) a.left[i] - b.left[i]), std::abs ((double) a.right[i] - b.right[i]) });
        EXPECT_LT (worst, 1e-6 * peakOf (a.left));
        EXPECT_GT (peakOf (a.left), 0.01);
    }
}
} // namespace
