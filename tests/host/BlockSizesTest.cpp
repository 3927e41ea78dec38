// The built module and the render tool give one output whatever the block sizes, and blocks of
// any shape with absurd input or settings leave the output finite.

#include "TempFolder.h"
#include "Vst3Module.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
const juce::File bundle { LW_VST3_BUNDLE };

juce::AudioBuffer<float> impulse (double fs, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (fs * seconds));
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, (int) (fs * 0.011), -0.7f);
    return b;
}

juce::AudioBuffer<float> noise (double fs, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (fs * seconds));
    b.clear();
    juce::Random random (12345);
    for (int i = 0; i < b.getNumSamples() / 2; ++i) // noise, then its tail
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

double peakOf (const juce::AudioBuffer<float>& b)
{
    return std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples()));
}

double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double worst = a.getNumSamples() == b.getNumSamples() ? 0.0 : std::numeric_limits<double>::infinity();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs ((double) a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// The module prepared for blocks of up to 4096 at MIX 100, the input run through it in blocks
// cut from `sizes`, over and over. (A VST3 host never hands over more than it announced, and the
// framework's hosting cannot; the frame's own tests take larger blocks.)
juce::AudioBuffer<float> throughModule (const juce::AudioBuffer<float>& in, double fs, const std::vector<int>& sizes)
{
    auto p = lw::test::loadModule (bundle, fs, 4096);
    if (p == nullptr)
        return {};
    p->prepareToPlay (fs, 4096);
    p->getParameters()[3]->setValueNotifyingHost (1.0f); // MIX 100 %
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    int at = 0;
    for (size_t k = 0; at < out.getNumSamples(); ++k)
    {
        const int n = std::min (sizes[k % sizes.size()], out.getNumSamples() - at);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, at, n);
        p->processBlock (block, midi);
        at += n;
    }
    p->releaseResources();
    return out;
}

// Below AVX-512 a step cut into pieces runs the same kernels as a whole one; with it, the loop
// takes eight lines to a vector for whole steps and four for pieces, which agree to rounding.
bool piecesRoundDifferently()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("x86-64-v4") != 0;
}

struct Sequence
{
    const char* name;
    std::vector<int> sizes;
    bool wholeSteps; // every block a multiple of 128 samples
};

TEST (BlockSizes, TheModuleGivesOneOutputForAnySequenceOfBlocks)
{
    const Sequence sequences[] = {
        { "128", { 128 }, true },
        { "4096", { 4096 }, true },
        { "1", { 1 }, false },
        { "37", { 37 }, false },
        { "1000", { 1000 }, false },
        { "ragged", { 1, 37, 500, 3, 0, 1000, 128, 77 }, false },
    };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (bool isNoise : { false, true })
        {
            const auto in = isNoise ? noise (fs, 0.3) : impulse (fs, 0.3);
            const auto reference = throughModule (in, fs, { 256 });
            ASSERT_EQ (reference.getNumSamples(), in.getNumSamples());
            const double peak = peakOf (reference);
            ASSERT_GT (peak, 0.01);
            for (const auto& s : sequences)
            {
                const double worst = largestDifference (reference, throughModule (in, fs, s.sizes));
                const auto where = ::testing::Message() << fs << " Hz, " << (isNoise ? "noise" : "impulse") << ", blocks " << s.name;
                if (s.wholeSteps || ! piecesRoundDifferently())
                    EXPECT_EQ (worst, 0.0) << where;
                else
                    EXPECT_LE (worst, 1e-7 * peak) << where;
            }
        }
}

TEST (BlockSizes, RaggedBlocksNewRatesAndAbsurdValuesStayFiniteAndInRange)
{
    auto p = lw::test::loadModule (bundle, 48000.0, 4096);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 4096);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f, 0.5f, -1.0f, 0.0f };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.0e30f, -5.0f };
    juce::MidiBuffer midi;
    const int sizes[] = { 1, 0, 37, 4096, 3, 500, 0, 129 };
    int k = 0;
    for (int round = 0; round < 24; ++round)
    {
        if (round == 12)
            p->prepareToPlay (96000.0, 4096); // a new rate between two blocks
        for (int i = 0; i < 5; ++i)
            p->getParameters()[i]->setValueNotifyingHost (badValues[(round + i) % 5]);
        const int n = sizes[k++ % 8];
        juce::AudioBuffer<float> buffer (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, bad[(i + c + round) % 7]);
        p->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (y)) << "round " << round << ", " << n << " samples, " << c << "/" << i;
                // The input is held to +-64; nothing the reverb does takes that far beyond it.
                ASSERT_LT (std::abs (y), 1024.0f) << "round " << round << ", " << n << " samples, " << c << "/" << i;
            }
    }
    p->releaseResources();
}

// The render tool, run as a user runs it, at several --block sizes on one file.
juce::AudioBuffer<float> throughTool (const juce::File& dir, const juce::File& in, int block)
{
    const auto out = dir.getChildFile ("out-" + juce::String (block) + ".wav");
    juce::ChildProcess child;
    const juce::StringArray command { LW_RENDER_TOOL, "--bits", "32", "--no-tail", "--mix", "100", "--block", juce::String (block),
                                      in.getFullPathName(), out.getFullPathName() };
    if (! child.start (command))
        return {};
    child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return samples;
}

TEST (BlockSizes, TheRenderToolGivesOneOutputForAnyBlockSize)
{
    const juce::File dir (lw::test::makeTempFolder ("lw-block-sizes"));
    ASSERT_TRUE (dir.isDirectory());
    const double fs = 44100.0;
    const auto in = dir.getChildFile ("in.wav");
    {
        const auto samples = noise (fs, 0.3);
        juce::WavAudioFormat wav;
        auto stream = in.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fs, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }
    const auto reference = throughTool (dir, in, 256);
    ASSERT_EQ (reference.getNumChannels(), 2);
    const double peak = peakOf (reference);
    ASSERT_GT (peak, 0.01);
    for (int block : { 128, 1024, 1, 37, 1000 })
    {
        const double worst = largestDifference (reference, throughTool (dir, in, block));
        if (block % 128 == 0 || ! piecesRoundDifferently())
            EXPECT_EQ (worst, 0.0) << "--block " << block;
        else
            EXPECT_LE (worst, 1e-7 * peak) << "--block " << block;
    }
    dir.deleteRecursively();
}

} // namespace
