// The LV2 plug-in's sound against the VST3 module's and the processor's own (the render tool's
// path), with the same settings and input; the host's bypass; and bad input a host may hand it.

#include "Lv2Fixture.h"
#include "TempFolder.h"

#include <LwShellDescriptor.h>
#include <LwShellProcessor.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

using namespace lw::lv2;
using namespace lw::lv2::test;

namespace
{
    using Settings = std::map<std::string, float>;

    const Settings settingsCases[] = {
        {},
        { { "decay", 3.5f }, { "size", 70.0f }, { "damping", 20.0f }, { "mix", 35.0f } },
        { { "decay", 0.2f }, { "size", 0.0f }, { "damping", 100.0f }, { "mix", 100.0f } },
        { { "decay", 20.0f }, { "size", 100.0f }, { "damping", 0.0f }, { "mix", 0.0f } },
        { { "mix", 50.0f }, { "bypass", 1.0f } },
    };

    std::string describe (const Settings& s)
    {
        std::string d = s.empty() ? "defaults" : "";
        for (const auto& [id, v] : s)
            d += id + "=" + std::to_string (v) + " ";
        return d;
    }

    juce::RangedAudioParameter* ranged (juce::AudioProcessor& p, const std::string& id)
    {
        for (auto* param : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param); r != nullptr && r->getParameterID() == juce::String (id))
                return r;
        return nullptr;
    }

    // The render tool's way: the linked-in processor, values set as plain values.
    Stereo runInProcess (const Settings& s, const Stereo& in, double rate, int block)
    {
        lw::ShellProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        p.setBusesLayout (layout);
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        for (const auto& [id, v] : s)
            ranged (p, id)->setValueNotifyingHost (ranged (p, id)->convertTo0to1 (v));
        return runJuce (p, in, block);
    }

    Stereo runVst3 (const Settings& s, const Stereo& in, double rate, int block, bool monoIn = false)
    {
        auto p = makeVst3 (rate, block);
        if (p == nullptr)
            return Stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (monoIn ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p->setBusesLayout (layout));
        p->prepareToPlay (rate, block);
        // The module lists its parameters in the descriptor's order.
        const auto rows = lw::makeShellDescriptor().params;
        for (const auto& [id, v] : s)
        {
            const auto at = std::find_if (rows.begin(), rows.end(), [&] (const auto& row) { return row.id == juce::String (id); });
            auto* param = p->getParameters()[(int) (at - rows.begin())];
            param->setValueNotifyingHost (param->getValueForText (juce::String (v)));
        }
        auto out = runJuce (*p, in, block, monoIn ? 1 : 2);
        p->releaseResources();
        return out;
    }

    Stereo runLv2With (const Settings& s, const Stereo& in, double rate, int block)
    {
        auto p = makeLv2 (rate, block);
        if (p == nullptr)
            return Stereo();
        for (const auto& [id, v] : s)
            p->setParameter (id, v);
        return runLv2 (*p, in, { (uint32_t) block });
    }
}

TEST (Lv2Sound, SameAsTheVst3ModuleAndTheProcessorSampleForSample)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto in = testSignal ((size_t) rate * 2);

    for (const auto& s : settingsCases)
    {
        SCOPED_TRACE (describe (s));
        const auto lv2 = runLv2With (s, in, rate, block);
        const auto vst3 = runVst3 (s, in, rate, block);
        const auto linked = runInProcess (s, in, rate, block);
        ASSERT_EQ (lv2.size(), in.size());
        EXPECT_GT (energy (lv2), 0.0);
        EXPECT_EQ (largestDifference (lv2, vst3), 0.0f);
        EXPECT_EQ (largestDifference (lv2, linked), 0.0f);
    }
}

// The render tool itself, on a file: 32-bit float in (and so out), no tail.
TEST (Lv2Sound, SameAsTheRenderToolsFile)
{
    const auto scratch = lw::test::makeTempFolder ("lw-lv2-render");
    ASSERT_FALSE (scratch.empty());
    const juce::File dir (scratch);
    const auto inFile = dir.getChildFile ("in.wav"), outFile = dir.getChildFile ("out.wav");
    const double rate = 48000.0;
    const auto in = testSignal ((size_t) rate);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (inFile), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { in.l.data(), in.r.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, (int) in.size()));
    }

    const auto command = std::string ("'") + LW_RENDER_TOOL + "' --decay 3.5 --size 70 --tone 20 --mix 35 --block 256 --no-tail '"
                         + inFile.getFullPathName().toStdString() + "' '" + outFile.getFullPathName().toStdString() + "'";
    ASSERT_EQ (std::system (command.c_str()), 0) << command;

    const auto readWav = [&in] (const juce::File& file)
    {
        Stereo out (in.size());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr || reader->lengthInSamples != (juce::int64) in.size())
            return Stereo();
        float* channels[] = { out.l.data(), out.r.data() };
        return reader->read (channels, 2, 0, (int) in.size()) ? out : Stereo();
    };
    const auto rendered = readWav (outFile);
    ASSERT_EQ (rendered.size(), in.size());

    // lilv's own lv2apply, which offers the plug-in no features at all, on the same file.
    const auto applied = dir.getChildFile ("applied.wav");
    const auto apply = "LV2_PATH='" + juce::File (juce::String (bundle)).getParentDirectory().getFullPathName().toStdString()
                       + "' '" + LW_LV2APPLY + "' -c decay 3.5 -c size 70 -c damping 20 -c mix 35 -i '"
                       + inFile.getFullPathName().toStdString() + "' -o '" + applied.getFullPathName().toStdString() + "' " + pluginUri;
    ASSERT_EQ (std::system (apply.c_str()), 0) << apply;
    const auto byLilv = readWav (applied);
    ASSERT_EQ (byLilv.size(), in.size());
    EXPECT_EQ (largestDifference (byLilv, rendered), 0.0f);
    dir.deleteRecursively();

    // However the host cuts its runs (and whatever it announced as the longest), the sound is
    // the render tool's: runs longer than the announced size are processed in pieces of it.
    struct Case { const char* what; int announced; std::vector<uint32_t> runs; };
    const Case cases[] = {
        { "256 each, as the render tool", 256, { 256 } },
        { "64 each", 512, { 64 } },
        { "one sample, then odd sizes", 4096, { 1, 255, 1000, 17, 333 } },
        { "4096 each", 4096, { 4096 } },
        { "runs of 3000 after announcing 1024", 1024, { 3000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeLv2 (rate, c.announced);
        ASSERT_NE (p, nullptr);
        for (const auto& [id, v] : std::map<std::string, float> { { "decay", 3.5f }, { "size", 70.0f }, { "damping", 20.0f }, { "mix", 35.0f } })
            p->setParameter (id, v);
        const auto lv2 = runLv2 (*p, in, c.runs);
        EXPECT_GT (energy (lv2), 0.0);
        EXPECT_EQ (largestDifference (lv2, rendered), 0.0f);
    }
}

// LV2 offers one layout, stereo in and out (JUCE's client fixes the ports); a host with a mono
// track feeds its signal to both inputs, which is what the VST3 module does with a mono input.
TEST (Lv2Sound, MonoFedToBothInputsSoundsLikeTheVst3MonoLayout)
{
    const double rate = 44100.0;
    const int block = 128;
    auto in = testSignal ((size_t) rate);
    in.r = in.l;
    const Settings s { { "mix", 60.0f } };

    const auto lv2 = runLv2With (s, in, rate, block);
    const auto vst3 = runVst3 (s, in, rate, block, true);
    EXPECT_EQ (largestDifference (lv2, vst3), 0.0f);
}

TEST (Lv2Sound, HostBypassIsTheAlignedDryAndLeavesTheParameterAlone)
{
    const double rate = 48000.0;
    const uint32_t block = 256;
    const auto in = testSignal ((size_t) rate);

    // The host's bypass sounds like BYPASS on from the first sample: both glide the same way.
    auto hostBypassed = makeLv2 (rate, (int) block);
    ASSERT_NE (hostBypassed, nullptr);
    hostBypassed->setEnabled (false);
    const auto viaPort = runLv2 (*hostBypassed, in, { block });
    const auto viaParameter = runLv2With ({ { "bypass", 1.0f } }, in, rate, (int) block);
    EXPECT_EQ (largestDifference (viaPort, viaParameter), 0.0f);

    // Once settled, bypassed output is the input delayed by the reported latency.
    const auto latency = (size_t) hostBypassed->latency();
    float worst = 0.0f;
    for (size_t i = in.size() / 2; i < in.size(); ++i)
        worst = std::max ({ worst, std::abs (viaPort.l[i] - in.l[i - latency]), std::abs (viaPort.r[i] - in.r[i - latency]) });
    EXPECT_LT (worst, 1.0e-6f) << "latency " << latency;

    // The port never writes itself into BYPASS: the host hears no change of it, the saved state
    // keeps it off, and the face's switch still works while the host has it enabled.
    EXPECT_EQ (hostBypassed->announced().count ("bypass"), 0u);
    EXPECT_EQ (paramsIn (*blockOf (*hostBypassed->save())).at ("bypass"), 0.0f);

    auto enabled = makeLv2 (rate, (int) block);
    ASSERT_NE (enabled, nullptr);
    enabled->setParameter ("bypass", 1.0f);
    const auto faceBypassed = runLv2 (*enabled, in, { block });
    EXPECT_EQ (largestDifference (faceBypassed, viaParameter), 0.0f);
    EXPECT_EQ (paramsIn (*blockOf (*enabled->save())).at ("bypass"), 1.0f);
}

TEST (Lv2Sound, LatencyPortMatchesTheVst3Module)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto lv2 = makeLv2 (rate, 256);
        ASSERT_NE (lv2, nullptr);
        runLv2 (*lv2, Stereo (256), { 256 });
        auto vst3 = makeVst3 (rate, 256);
        ASSERT_NE (vst3, nullptr);
        vst3->prepareToPlay (rate, 256);
        EXPECT_EQ ((int) lv2->latency(), vst3->getLatencySamples()) << rate;
    }
}

TEST (Lv2Sound, BadInputGivesFiniteOutput)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f, std::numeric_limits<float>::denorm_min(), 0.5f };
    auto p = makeLv2 (48000.0, 512);
    ASSERT_NE (p, nullptr);

    Stereo in (48000);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in.l[i] = bad[i % 6];
        in.r[i] = bad[(i + 3) % 6];
    }
    const auto out = runLv2 (*p, in, { 512, 0, 1, 0, 333 });
    EXPECT_TRUE (allFinite (out));

    // And it plays on normally afterwards.
    const auto clean = runLv2 (*p, testSignal (48000), { 512 });
    EXPECT_TRUE (allFinite (clean));
    EXPECT_GT (energy (clean, 24000), 0.0);
}

// A run of 0 frames is allowed and must change nothing; runs may be any length up to the
// announced maximum, in any order.
TEST (Lv2Sound, ZeroFrameRunsAndChangingBlockLengths)
{
    const auto in = testSignal (24000);
    auto steady = makeLv2 (48000.0, 512);
    auto withZeros = makeLv2 (48000.0, 512);
    ASSERT_NE (steady, nullptr);
    ASSERT_NE (withZeros, nullptr);

    const auto a = runLv2 (*steady, in, { 256 });
    const auto b = runLv2 (*withZeros, in, { 256, 0, 0 });
    EXPECT_EQ (largestDifference (a, b), 0.0f);

    auto ragged = makeLv2 (48000.0, 512);
    ASSERT_NE (ragged, nullptr);
    const auto c = runLv2 (*ragged, in, { 1, 512, 7, 300, 64, 511 });
    EXPECT_TRUE (allFinite (c));
    EXPECT_GT (energy (c), 0.5 * energy (a));
}

// LV2 forbids a run longer than the announced maximum (the plug-in requires
// bufsz:boundedBlockLength), but a host that breaks its word must not crash or lose samples.
TEST (Lv2Sound, RunLongerThanAnnouncedIsProcessedInFull)
{
    auto p = makeLv2 (48000.0, 256);
    ASSERT_NE (p, nullptr);
    const auto in = testSignal (8192);
    const auto out = runLv2 (*p, in, { 256, 2048, 4096 });
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (energy (out, 256 + 2048), 0.0);
}

TEST (Lv2Sound, OddSampleRatesFrom8kTo384k)
{
    for (const double rate : { 8000.0, 11025.0, 22050.0, 88200.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = makeLv2 (rate, 512);
        ASSERT_NE (p, nullptr);
        p->setParameter ("mix", 100.0f);
        const auto out = runLv2 (*p, testSignal ((size_t) (rate / 4)), { 512 });
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (energy (out), 0.0);
        EXPECT_GE (p->latency(), 0.0f);
    }
}
