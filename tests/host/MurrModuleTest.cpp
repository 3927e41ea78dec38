// The full edition's VST3 module as a host loads it: its sound against the render tool's file, the
// LV2 bundle and the processor linked in, for every flavour.

#include "MurrEdition.h"
#include "TempFolder.h"
#include "Vst3Module.h"

#include <LwShellProcessor.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <map>

namespace
{
using Settings = std::map<juce::String, float>;

const juce::File bundle { LW_MURR_VST3_BUNDLE };

// Walks the parameters and compares string IDs, which needs the RangedAudioParameter type, so it
// serves the linked processor. An unknown ID gives nullptr, and the test dereferences the result
// unchecked, so each key in settingsFor must exist there.
juce::RangedAudioParameter* ranged (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param); r != nullptr && r->getParameterID() == id)
            return r;
    return nullptr;
}

// Turns an ID into a position in the descriptor's rows and uses that as the index into the
// module's list, so a change in either order would set the wrong parameter.
juce::AudioProcessorParameter* hosted (juce::AudioProcessor& p, const juce::String& id)
{
    // The module lists its parameters in the descriptor's order.
    const auto rows = lw::makeMurrDescriptor().params;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return p.getParameters()[(int) i];
    return nullptr;
}

// The fixed seed makes the signal repeatable. With n = 48000, noise within +-0.4 fills samples 0
// to 15999, silence follows, and a single click sits at 24000 in the left channel only.
juce::AudioBuffer<float> testSignal (int n)
{
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, i < n / 3 ? (random.nextFloat() * 2.0f - 1.0f) * 0.4f : 0.0f);
    b.setSample (0, n / 2, 0.9f);
    return b;
}

juce::AudioBuffer<float> run (juce::AudioProcessor& p, const juce::AudioBuffer<float>& in, int block)
{
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    for (int at = 0; at < in.getNumSamples(); at += block)
    {
        // The view shares out's memory, so processing happens in place. The last block is cut to
        // what remains: 48000 samples in blocks of 256 end with one of 128.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, at, std::min (block, in.getNumSamples() - at));
        p.processBlock (view, midi);
    }
    return out;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A length mismatch returns a huge difference, so an empty buffer from readWav fails the
    // comparison instead of being indexed out of range.
    if (a.getNumSamples() != b.getNumSamples())
        return 1e9f;
    float d = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream; passing true also has the stream deleted when no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> out (2, (int) reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    return out;
}

// Each value moves linearly with the flavour index: decay runs from 0.5 at flavour 0 to 6.5 at
// flavour 4, and mix falls from 100 to 40, so some wet signal is always asked for.
Settings settingsFor (int flavour)
{
    const float f = (float) flavour;
    return { { "predelay", 10.0f + 40.0f * f }, { "size", 20.0f * f }, { "decay", 0.5f + 1.5f * f },
             { "damping", 90.0f - 20.0f * f }, { "diffusion", 30.0f + 15.0f * f }, { "width", 100.0f - 20.0f * f },
             { "mix", 100.0f - 15.0f * f }, { "out", -6.0f + 3.0f * f }, { "bass", 0.5f + 0.4f * f },
             { "mod", 25.0f * f }, { "lowcut", 30.0f + 100.0f * f }, { "highcut", 18000.0f - 3000.0f * f },
             { "flavour", f } };
}

void prepareStereo (juce::AudioProcessor& p, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.setBusesLayout (layout));
    // The layout is set first because preparation depends on the channel count, and the rate and
    // block size are stored separately since prepareToPlay does not record them itself.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// For every flavour at settings spread over their ranges: the module's output, the processor's
// linked in (what the render tool runs), the render tool's own file and the LV2 bundle run by
// lilv's lv2apply are the same samples.
TEST (MurrModule, VST3Lv2AndRenderToolSoundTheSameForEveryFlavour)
{
    // Declared first so that JUCE's message manager outlives the plug-in instances created below.
    juce::ScopedJuceInitialiser_GUI gui;
    const double rate = 48000;
    const int block = 256;
    const auto in = testSignal (48000);
    const juce::File dir (lw::test::makeTempFolder ("lw-murr-sound"));
    const auto inFile = dir.getChildFile ("in.wav");
    {
        // The inner scope destroys the writer, which completes the file before other programs read
        // it. JUCE writes 32-bit WAV as floating point, so the samples are not rounded.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (inFile), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (in, 0, in.getNumSamples()));
    }

    for (int flavour = 0; flavour < 5; ++flavour)
    {
        SCOPED_TRACE (flavour);
        const auto s = settingsFor (flavour);

        // The host sets each parameter's normalised value, the one the linked processor has for it.
        lw::ShellProcessor linked (&lw::makeMurrDescriptor);
        prepareStereo (linked, rate, block);
        auto module = lw::test::loadModule (bundle, rate, block);
        ASSERT_NE (module, nullptr);
        prepareStereo (*module, rate, block);
        for (const auto& [id, v] : s)
        {
            // Both instances receive the same normalised float, so any rounding in the conversion
            // is shared.
            const auto normal = ranged (linked, id)->convertTo0to1 (v);
            ranged (linked, id)->setValueNotifyingHost (normal);
            hosted (*module, id)->setValueNotifyingHost (normal);
        }
        const auto fromModule = run (*module, in, block);
        module->releaseResources();
        const auto fromLinked = run (linked, in, block);

        const auto outFile = dir.getChildFile ("out" + juce::String (flavour) + ".wav");
        // The 256 repeats the block constant and must change with it. The output must also be as
        // long as the input, or largestDifference reports a mismatch.
        juce::String command = juce::String ("'") + LW_RENDER_TOOL + "' --edition murr --block 256 --no-tail";
        // The tool gets the flavour as its option text, taken from descriptor row 12, so that row
        // must remain the flavour; other values go as decimal text.
        for (const auto& [id, v] : s)
            command << " --" << id << " " << (id == "flavour" ? lw::makeMurrDescriptor().params[12].options[flavour] : juce::String (v));
        command << " '" << inFile.getFullPathName() << "' '" << outFile.getFullPathName() << "'";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
        const auto fromTool = readWav (outFile);

        const auto lv2File = dir.getChildFile ("lv2" + juce::String (flavour) + ".wav");
        // LV2_PATH names directories that contain bundles, hence the parent directory.
        juce::String apply = "LV2_PATH='" + juce::File (LW_MURR_LV2_BUNDLE).getParentDirectory().getFullPathName()
                             + "' '" LW_LV2APPLY "'";
        // Here the flavour goes as its number, such as 4, not as option text.
        for (const auto& [id, v] : s)
            apply << " -c " << id << " " << juce::String (v);
        apply << " -i '" << inFile.getFullPathName() << "' -o '" << lv2File.getFullPathName() << "' urn:larkwend:fenwild-murr";
        ASSERT_EQ (std::system (apply.toRawUTF8()), 0) << apply;
        const auto fromLv2 = readWav (lv2File);

        // Silent outputs would all match one another, so this first demands signal in the left
        // channel from sample 24000 on, where the input holds only the click.
        EXPECT_GT (fromModule.getRMSLevel (0, in.getNumSamples() / 2, in.getNumSamples() / 2), 1e-4f);
        EXPECT_EQ (largestDifference (fromModule, fromLinked), 0.0f);
        EXPECT_EQ (largestDifference (fromModule, fromTool), 0.0f);
        EXPECT_EQ (largestDifference (fromModule, fromLv2), 0.0f);
    }
    // A failed ASSERT returns before this point and leaves the folder on disk; failed EXPECTs
    // still reach it.
    dir.deleteRecursively();
}

} // namespace
