// The reverb's output does not depend on how the host cuts its blocks: the same input through
// the same settings gives the same output at any sequence of block sizes.

#include "ReverbRig.h"
#include "reverb/MurrLoopKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using murr::Setting;

struct Signal
{
    std::vector<float> left, right;
};

Signal impulse (double fs, double seconds)
{
    const auto n = (size_t) (fs * seconds);
    Signal s { std::vector<float> (n), std::vector<float> (n) };
    s.left[0] = 1.0f;
    s.right[(size_t) (fs * 0.011)] = -0.7f; // the right later and inverted
    return s;
}

Signal noise (double fs, double seconds)
{
    const auto n = (size_t) (fs * seconds);
    Signal s { std::vector<float> (n), std::vector<float> (n) };
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (float) (seed / 4294967296.0 * 2.0 - 1.0);
    };
    for (size_t i = 0; i < n / 2; ++i) // noise, then its tail
    {
        s.left[i] = 0.5f * next();
        s.right[i] = 0.5f * next();
    }
    return s;
}

// The engine prepared for blocks of 256 and driven by blocks cut from `sizes`, over and over.
// sleptBy, if given, says whether the engine was asleep when the block holding that sample began.
Signal render (const Signal& in, double fs, const std::vector<int>& sizes, bool tuned,
               std::vector<float> v = {}, size_t sleepAt = 0, bool* sleptBy = nullptr)
{
    auto held = std::make_unique<murr::Engine>(); // large: kept off the test's stack
    auto& engine = *held;
    engine.prepare (fs, 256, 2);
    engine.network().useTunedForms (tuned);
    engine.output().useTunedForms (tuned);
    if (v.empty())
    {
        v = murr::test::fullDefaults();
        v[Setting::mix] = 100.0f;
    }
    Signal out = in;
    size_t at = 0;
    for (size_t k = 0; at < out.left.size(); ++k)
    {
        const int n = (int) std::min ((size_t) sizes[k % sizes.size()], out.left.size() - at);
        if (sleptBy != nullptr && at <= sleepAt && sleepAt < at + (size_t) n)
            *sleptBy = engine.isAsleep();
        float* chans[] = { out.left.data() + at, out.right.data() + at };
        juce::AudioBuffer<float> block (chans, 2, n);
        engine.process (block, v.data(), {});
        at += (size_t) n;
    }
    return out;
}

// Below AVX-512 a step cut into pieces runs the same kernels as a whole one, step for step; with
// it, whole steps take the loop eight lines to a vector and pieces four, which agree to rounding.
bool piecesRoundDifferently()
{
    return murr::levelBuilt (murr::LoopLevel::avx512) && murr::levelRuns (murr::LoopLevel::avx512);
}

float peakOf (const Signal& s)
{
    float peak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
        peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
    return peak;
}

double largestDifference (const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
        worst = std::max ({ worst, std::abs ((double) a.left[i] - b.left[i]), std::abs ((double) a.right[i] - b.right[i]) });
    return worst;
}

TEST (ReverbBlockSizes, AnySequenceOfBlocksGivesTheSameOutput)
{
    struct Sequence
    {
        const char* name;
        std::vector<int> sizes;
        bool wholeSteps; // every block a multiple of the 128-sample step
    };
    const Sequence sequences[] = {
        { "128", { 128 }, true },
        { "512", { 512 }, true },
        { "128 then 1024", { 128, 1024 }, true },
        { "1", { 1 }, false },
        { "37", { 37 }, false },
        { "100", { 100 }, false },
        { "1000, larger than announced", { 1000 }, false },
        { "ragged", { 1, 37, 500, 3, 0, 1000, 128, 77 }, false },
    };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (bool isNoise : { false, true })
            for (bool tuned : { true, false })
            {
                const Signal in = isNoise ? noise (fs, 0.25) : impulse (fs, 0.25);
                const Signal reference = render (in, fs, { 256 }, tuned);
                const double peak = peakOf (reference);
                ASSERT_GT (peak, 0.01);
                for (const auto& s : sequences)
                {
                    const double worst = largestDifference (reference, render (in, fs, s.sizes, tuned));
                    const auto where = ::testing::Message() << fs << " Hz, " << (isNoise ? "noise" : "impulse")
                                                            << (tuned ? ", tuned" : ", plain") << ", blocks " << s.name;
                    if (s.wholeSteps || ! tuned || ! piecesRoundDifferently())
                        EXPECT_EQ (worst, 0.0) << where;
                    else
                        EXPECT_LE (worst, 1e-7 * peak) << where;
                }
            }
}

TEST (ReverbBlockSizes, ASoundThatWakesTheReverbInsideAStepMeetsTheSameReverb)
{
    // A short decay that falls asleep, then a second impulse 37 samples into a step: the step is
    // begun as at its start, with its silence run through it, whatever the blocks were.
    const double fs = 48000.0;
    auto v = murr::test::fullDefaults();
    v[Setting::mix] = 100.0f;
    v[Setting::decay] = 0.2f;
    Signal in = impulse (fs, 2.5);
    const size_t again = 2 * 48000 + 37;
    in.left[again] = 0.8f;
    for (bool tuned : { true, false })
    {
        bool slept = false;
        const Signal reference = render (in, fs, { 128 }, tuned, v, again, &slept);
        ASSERT_TRUE (slept) << "the reverb should be asleep when the second impulse comes";
        const double peak = peakOf (reference);
        for (const auto& sizes : { std::vector<int> { 37 }, std::vector<int> { 1, 500, 3, 77 } })
        {
            const double worst = largestDifference (reference, render (in, fs, sizes, tuned, v));
            if (tuned && piecesRoundDifferently())
                EXPECT_LE (worst, 1e-7 * peak) << "blocks of " << sizes[0];
            else
                EXPECT_EQ (worst, 0.0) << "blocks of " << sizes[0];
        }
    }
}

} // namespace
