// fenwild-render as a user runs it: WAV files in and out, exit codes, files left alone on failure.

#include <LwShellProcessor.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

struct Run
{
    int code = -1;
    juce::String output;
};

Run runTool (const juce::StringArray& args)
{
    juce::StringArray command { LW_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.code = (int) child.getExitCode();
    return run;
}

struct Audio
{
    double rate = 0.0;
    int channels = 0, bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

Audio readWav (const juce::File& file)
{
    Audio audio;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return audio;
    audio.rate = reader->sampleRate;
    audio.channels = (int) reader->numChannels;
    audio.bits = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.samples.setSize (audio.channels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

juce::AudioBuffer<float> tone (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / rate));
    return b;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CTest runs these cases side by side: mkdtemp picks and creates the folder in one step,
        // so two cases can never settle on the same name.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("lw-render-test-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = juce::File (pattern);
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    /** What the tool should take as the tail: the processor's own answer for these values. */
    static juce::int64 tailFrames (double rate, float decay)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        lw::ShellProcessor processor;
        auto* parameter = processor.parameters.getParameter ("decay");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (decay));
        processor.setRateAndBufferSizeDetails (rate, 256);
        processor.prepareToPlay (rate, 256);
        return (juce::int64) std::ceil (processor.getTailLengthSeconds() * rate);
    }

    juce::File dir;
};

TEST_F (RenderTool, WritesStereoAtTheInputsRateWithTheTail)
{
    struct Case { double rate; int channels, frames, bits; const char* block; };
    for (const Case c : { Case { 44100.0, 1, 22050, 16, "256" }, Case { 96000.0, 2, 24000, 24, "100" } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        writeWav (dir.getChildFile ("in.wav"), tone (c.channels, c.frames, c.rate), c.rate, c.bits);
        const auto run = runTool ({ "--decay", "1.5", "--block", c.block, path ("in.wav"), path ("out.wav") });
        ASSERT_EQ (run.code, 0) << run.output;

        const auto out = readWav (dir.getChildFile ("out.wav"));
        EXPECT_EQ (out.rate, c.rate);
        EXPECT_EQ (out.channels, 2);
        EXPECT_EQ (out.bits, c.bits);
        EXPECT_EQ (out.samples.getNumSamples(), c.frames + tailFrames (c.rate, 1.5f));
        EXPECT_GT (out.samples.getMagnitude (0, c.frames / 2), 0.01f);
    }
}

TEST_F (RenderTool, BypassGivesTheInputBackLinedUp)
{
    const double rate = 48000.0;
    const auto in = tone (2, 4800, rate);
    writeWav (dir.getChildFile ("in.wav"), in, rate, 32);
    const auto run = runTool ({ "--bypass", "on", "--no-tail", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.code, 0) << run.output;

    const auto out = readWav (dir.getChildFile ("out.wav"));
    EXPECT_TRUE (out.isFloat);
    ASSERT_EQ (out.samples.getNumSamples(), in.getNumSamples());
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (out.samples.getSample (ch, i) - in.getSample (ch, i)));
    EXPECT_LT (worst, 1e-5f);
}

TEST_F (RenderTool, ImpulseResponseHasTheAskedLengthAndRate)
{
    auto run = runTool ({ "--impulse", "--rate", "44100", "--length", "0.5", path ("ir.wav") });
    ASSERT_EQ (run.code, 0) << run.output;
    auto ir = readWav (dir.getChildFile ("ir.wav"));
    EXPECT_EQ (ir.rate, 44100.0);
    EXPECT_EQ (ir.channels, 2);
    EXPECT_EQ (ir.samples.getNumSamples(), 22050);
    EXPECT_GT (ir.samples.getMagnitude (0, 22050), 0.0f);

    // Without a length, the response runs for the whole tail.
    run = runTool ({ "--impulse", path ("ir.wav") });
    ASSERT_EQ (run.code, 0) << run.output;
    ir = readWav (dir.getChildFile ("ir.wav"));
    EXPECT_EQ (ir.rate, 48000.0);
    EXPECT_EQ (ir.samples.getNumSamples(), 1 + tailFrames (48000.0, 2.2f));
}

TEST_F (RenderTool, FailuresSayWhyAndLeaveTheOutputAlone)
{
    writeWav (dir.getChildFile ("in.wav"), tone (2, 1000, 48000.0), 48000.0, 16);
    dir.getChildFile ("notes.wav").replaceWithText ("these are words, not audio\n");
    dir.getChildFile ("folder.wav").createDirectory();

    struct Case { juce::StringArray args; int code; const char* says; };
    const Case cases[] = {
        { { path ("missing.wav"), path ("out.wav") }, 1, "no such file" },
        { { path ("notes.wav"), path ("out.wav") }, 1, "not an audio file" },
        { { path ("folder.wav"), path ("out.wav") }, 1, "folder" },
        { { path ("in.wav"), path ("nowhere/out.wav") }, 1, "folder does not exist" },
        { { "--decay", "50", path ("in.wav"), path ("out.wav") }, 2, "--decay wants" },
        { { "--decay", "0.19", path ("in.wav"), path ("out.wav") }, 2, "--decay wants" },
        { { "--mix", "lots", path ("in.wav"), path ("out.wav") }, 2, "--mix wants" },
        { { "--warmth", "3", path ("in.wav"), path ("out.wav") }, 2, "unknown option --warmth" },
        { { "--block", "0", path ("in.wav"), path ("out.wav") }, 2, "--block" },
        { { path ("in.wav") }, 2, "input file and an output file" },
        { { "--rate", "44100", path ("in.wav"), path ("out.wav") }, 2, "--impulse" },
    };
    const juce::String kept = "an earlier render";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        dir.getChildFile ("out.wav").replaceWithText (kept);
        const auto run = runTool (c.args);
        EXPECT_EQ (run.code, c.code) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        EXPECT_EQ (dir.getChildFile ("out.wav").loadFileAsString(), kept);

        // Nothing half-written is left beside it either.
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        EXPECT_EQ (names.joinIntoString (","), "folder.wav,in.wav,notes.wav,out.wav");
    }
}

TEST_F (RenderTool, TheEndsOfEveryRangeAsTheHelpWritesThemAreTaken)
{
    for (const juce::StringArray& values : { juce::StringArray { "--decay", "0.2", "--size", "0", "--tone", "100", "--mix", "0" },
                                             juce::StringArray { "--decay", "20", "--size", "100", "--tone", "0", "--mix", "100" } })
    {
        auto args = values;
        args.addArray ({ "--impulse", "--length", "0.05", path ("ir.wav") });
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.code, 0) << run.output;
    }
}

TEST_F (RenderTool, HelpListsTheParameters)
{
    const auto run = runTool ({ "--help" });
    EXPECT_EQ (run.code, 0);
    for (const char* option : { "--decay", "--size", "--tone", "--mix", "--bypass", "--impulse", "--block" })
        EXPECT_TRUE (run.output.contains (option)) << option;
}

} // namespace
