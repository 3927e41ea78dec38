// fenwild-render as a user runs it: audio files in and out, exit codes, files left alone on failure.

#include <LwShellProcessor.h>

#include "RenderToolRun.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
using namespace lw::rendertest;

class RenderTool : public TempFolder
{
protected:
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

        const auto out = readAudio (dir.getChildFile ("out.wav"));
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

    const auto out = readAudio (dir.getChildFile ("out.wav"));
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
    auto ir = readAudio (dir.getChildFile ("ir.wav"));
    EXPECT_EQ (ir.rate, 44100.0);
    EXPECT_EQ (ir.channels, 2);
    EXPECT_EQ (ir.samples.getNumSamples(), 22050);
    EXPECT_GT (ir.samples.getMagnitude (0, 22050), 0.0f);

    // Without a length, the response runs for the whole tail.
    run = runTool ({ "--impulse", path ("ir.wav") });
    ASSERT_EQ (run.code, 0) << run.output;
    ir = readAudio (dir.getChildFile ("ir.wav"));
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
        { { path ("in.wav"), path ("out.mp3") }, 2, "must end in .wav, .aif, .aiff or .flac" },
        { { path ("in.wav"), path ("out") }, 2, "must end in .wav, .aif, .aiff or .flac" },
        { { "--bits", "float", path ("in.wav"), path ("out.flac") }, 2, "FLAC file holds 16 or 24-bit" },
        { { "--notail", path ("in.wav"), path ("out.wav") }, 2, "unknown option --notail; did you mean --no-tail?" },
        { { "--decya", "3", path ("in.wav"), path ("out.wav") }, 2, "unknown option --decya; did you mean --decay?" },
        { { "-x", path ("in.wav"), path ("out.wav") }, 2, "unknown option -x" },
        { { "--impulse=yes", path ("out.wav") }, 2, "--impulse takes no value" },
        { { "--impulse", "--length", "3601", path ("out.wav") }, 2, "at most 3600 seconds" },
        { { "--bits", "12", path ("in.wav"), path ("out.wav") }, 2, "--bits wants 16, 24, 32 or float" },
        { { "--jobs", "4", path ("in.wav"), path ("out.wav") }, 2, "go with --out-dir" },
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
        EXPECT_EQ (names (dir), "folder.wav,in.wav,notes.wav,out.wav");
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
    for (const char* option : { "--decay", "--size", "--tone", "--mix", "--bypass", "--impulse", "--block", "--out-dir", "3600" })
        EXPECT_TRUE (run.output.contains (option)) << option;

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.code, 0) << version.output;
    EXPECT_TRUE (version.output.startsWith ("fenwild-render " JucePlugin_VersionString)) << version.output;
}

TEST_F (RenderTool, AnOutputThatIsTheInputByAnyPathIsRefused)
{
    writeWav (dir.getChildFile ("same.wav"), tone (2, 2000, 48000.0), 48000.0, 16);
    const auto before = dir.getChildFile ("same.wav").loadFileAsString();
    dir.getChildFile ("sub").createDirectory();
    ASSERT_EQ (::symlink (path ("same.wav").toRawUTF8(), path ("sub/link.wav").toRawUTF8()), 0);
    ASSERT_EQ (::link (path ("same.wav").toRawUTF8(), path ("sub/hard.wav").toRawUTF8()), 0);
    const auto listing = names (dir, true);

    struct Case { const char* how; juce::String output; };
    const Case cases[] = {
        { "the same path", path ("same.wav") },
        { "through ..", dir.getFullPathName() + "/sub/../same.wav" },
        { "a symbolic link to it", path ("sub/link.wav") },
        { "a hard link to it", path ("sub/hard.wav") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        const auto run = runTool ({ "--decay", "3", path ("same.wav"), c.output });
        EXPECT_EQ (run.code, 2) << run.output;
        EXPECT_TRUE (run.output.contains ("is the input itself")) << run.output;
        EXPECT_EQ (dir.getChildFile ("same.wav").loadFileAsString(), before);
        EXPECT_EQ (names (dir, true), listing);
    }
}

TEST_F (RenderTool, TheOutputsNameAndTheInputPickTheFormat)
{
    writeWav (dir.getChildFile ("in16.wav"), tone (2, 4800, 48000.0), 48000.0, 16);
    // The tool's own 32-bit integer file, then taken as an input: the framework's writer has none.
    ASSERT_EQ (runTool ({ "--no-tail", "--bypass", "on", "--bits", "32", path ("in16.wav"), path ("int32.wav") }).code, 0);
    ASSERT_EQ (runTool ({ "--no-tail", "--bypass", "on", "--bits", "float", path ("in16.wav"), path ("float.wav") }).code, 0);
    ASSERT_EQ (runTool ({ "--no-tail", "--bypass", "on", "--bits", "24", path ("in16.wav"), path ("in24.flac") }).code, 0);

    struct Case { const char* input; const char* output; const char* bits; const char* format; int outBits; bool isFloat; };
    const Case cases[] = {
        { "in16.wav", "out.aiff", nullptr, "AIFF file", 16, false },
        { "in16.wav", "out.AIF", nullptr, "AIFF file", 16, false },
        { "in16.wav", "out.wav", "24", "WAV file", 24, false },
        { "int32.wav", "out.wav", nullptr, "WAV file", 32, false },
        { "int32.wav", "out.aif", nullptr, "AIFF file", 32, false },
        { "float.wav", "out.wav", nullptr, "WAV file", 32, true },
        { "float.wav", "out.aiff", nullptr, "AIFF file", 32, true },
        { "float.wav", "out.wav", "16", "WAV file", 16, false },
        // FLAC in and out: integers of at most 24 bits, so a float or 32-bit input comes out in 24.
        { "in16.wav", "out.flac", nullptr, "FLAC file", 16, false },
        { "in16.wav", "out.FLAC", "24", "FLAC file", 24, false },
        { "float.wav", "out.flac", nullptr, "FLAC file", 24, false },
        { "int32.wav", "out.flac", nullptr, "FLAC file", 24, false },
        { "in24.flac", "out.wav", nullptr, "WAV file", 24, false },
        { "in24.flac", "out.aiff", "float", "AIFF file", 32, true },
    };
    const auto source = readAudio (dir.getChildFile ("in16.wav"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " -> " + c.output + (c.bits ? juce::String (" --bits ") + c.bits : ""));
        juce::StringArray args { "--no-tail", "--bypass", "on" };
        if (c.bits != nullptr)
            args.addArray ({ "--bits", c.bits });
        args.addArray ({ path (c.input), path (c.output) });
        const auto run = runTool (args);
        ASSERT_EQ (run.code, 0) << run.output;

        const auto out = readAudio (dir.getChildFile (c.output));
        EXPECT_EQ (out.format, c.format);
        EXPECT_EQ (out.bits, c.outBits);
        EXPECT_EQ (out.isFloat, c.isFloat);
        ASSERT_EQ (out.samples.getNumSamples(), source.samples.getNumSamples());
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.samples.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.samples.getSample (ch, i) - source.samples.getSample (ch, i)));
        EXPECT_LT (worst, 1.0f / 16384.0f);
        dir.getChildFile (c.output).deleteFile();
    }
}

// Inputs in the other formats libsndfile reads, written here by libsndfile itself: the lossless
// ones come out as they went in, the lossy ones close to it, each at its full length.
TEST_F (RenderTool, ReadsTheFormatsLibsndfileReads)
{
    struct Case { const char* name; int format; float tolerance; }; // 0: lossy, held by its level
    const Case cases[] = {
        { "in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 1.0f / 16384.0f },
        { "in.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1.0e-7f },
        { "in.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 1.0f / 40.0f },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.0f },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.0f },
    };
    const auto source = tone (2, 9600, 48000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = c.format;
        auto* f = sf_open (path (c.name).toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (f, nullptr) << sf_strerror (nullptr);
        std::vector<float> interleaved;
        for (int i = 0; i < source.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved.push_back (source.getSample (ch, i));
        ASSERT_EQ (sf_writef_float (f, interleaved.data(), source.getNumSamples()), source.getNumSamples());
        sf_close (f);

        const auto run = runTool ({ "--no-tail", "--bypass", "on", path (c.name), path ("out.wav") });
        ASSERT_EQ (run.code, 0) << run.output;
        const auto out = readAudio (dir.getChildFile ("out.wav"));
        ASSERT_EQ (out.samples.getNumSamples(), source.getNumSamples());
        if (c.tolerance > 0.0f)
        {
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (out.samples.getSample (ch, i) - source.getSample (ch, i)));
            EXPECT_LT (worst, c.tolerance);
        }
        else
            for (int ch = 0; ch < 2; ++ch)   // the codec's delay and noise aside, the same level
                EXPECT_NEAR (out.samples.getRMSLevel (ch, 0, out.samples.getNumSamples()),
                             source.getRMSLevel (ch, 0, source.getNumSamples()), 0.03f);
        dir.getChildFile ("out.wav").deleteFile();
    }
}

TEST_F (RenderTool, SoxReadsTheFilesWithoutAWarning)
{
    if (std::system ("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
    writeWav (dir.getChildFile ("in.wav"), tone (1, 4800, 44100.0), 44100.0, 24);
    for (const char* bits : { "16", "24", "32", "float" })
        for (const char* name : { "out.wav", "out.aiff" })
        {
            SCOPED_TRACE (juce::String (name) + " --bits " + bits);
            ASSERT_EQ (runTool ({ "--bits", bits, path ("in.wav"), path (name) }).code, 0);
            juce::ChildProcess sox;
            ASSERT_TRUE (sox.start (juce::StringArray { "sox", "-V3", path (name), "-n", "stat" }));
            const auto said = sox.readAllProcessOutput();
            sox.waitForProcessToFinish (30000);
            EXPECT_EQ (sox.getExitCode(), 0u) << said;
            // libsndfile writes float WAV with the 16-byte format chunk most writers use; sox
            // would have the 2 bytes more that non-integer formats may carry (and warns of
            // extensible files just the same). That is its one warning allowed.
            auto warnings = said.removeCharacters ("\r");
            if (juce::String (bits) == "float")
                warnings = warnings.replace ("sox WARN wav: wave header missing extended part of fmt chunk", "");
            EXPECT_FALSE (warnings.contains ("WARN")) << said;
        }
}

} // namespace
