// fenwild-render on damaged and odd audio files (tests/render/malformed, made by make.js there):
// what a file really holds is rendered, whatever its header claims; what cannot be rendered is
// named and leaves nothing behind. These also run in the sanitizer build.

#include "RenderToolRun.h"

#include <map>

namespace
{
using namespace lw::rendertest;

const juce::File fixtures = juce::File (LW_SOURCE_DIR).getChildFile ("tests/render/malformed");

// The fixtures' signal: a sine of amplitude 0.5 with a period of 50 frames.
float fixtureSample (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 50.0); }

struct Expected
{
    int code;
    juce::int64 frames; // rendered, with --no-tail: what the file holds
    const char* says;   // on standard error; "" for nothing at all
    float tolerance = 1.0f / 2000.0f; // from the fixtures' sine, as the encoding can carry it
};

constexpr float eightBits = 1.0f / 100.0f, companded = 1.0f / 50.0f;

// Read by libsndfile; where it refuses a file, its reason is passed on in brackets.
const std::map<juce::String, Expected> expectations {
    // Damaged: rendered as far as the audio goes, and said so.
    { "data-cut-short.wav", { 0, 114, "input ends after 114 of 400 frames" } },
    { "claims-2e31-frames.wav", { 0, 200, "input ends after 200 of 2147483640 frames" } },
    { "rf64-claims-2e60-bytes.wav", { 0, 200, "input ends after 200 of 576460752303423488 frames" } },
    { "rf64-claims-int64-max-bytes.wav", { 0, 200, "input ends after 200 of 4611686018427387903 frames" } },
    { "aiff-8-bit-claims-2e31-frames.aif", { 0, 1000, "input ends after 1000 of 2147483648 frames", eightBits } },
    { "data-size-zero.wav", { 0, 200, "its header gives no length (a recording that was not finished?); rendering the 200 frames it holds" } },
    // Odd but whole.
    { "odd-chunk-with-pad.wav", { 0, 200, "" } },
    { "wrong-riff-size.wav", { 0, 200, "" } },
    { "stereo-8-bit.wav", { 0, 200, "", eightBits } },
    { "stereo-24-bit.aif", { 0, 100, "" } },
    { "little-endian-sowt.aif", { 0, 200, "" } },
    { "extensible-float.wav", { 0, 200, "" } },
    // Encodings beyond plain integers and 32-bit float.
    { "float-64-bit.wav", { 0, 100, "" } },
    { "mu-law.wav", { 0, 200, "", companded } },
    { "a-law.aif", { 0, 200, "", companded } },
    { "integer-12-bit.wav", { 0, 150, "", 0.0f } }, // silence, in 16-bit words
    // Nothing to render.
    { "empty-data-chunk.wav", { 1, 0, "holds no audio" } },
    { "cut-at-40-bytes.wav", { 1, 0, "cannot be read as audio (Error in WAV file. No 'data' chunk marker)" } },
    { "no-data-chunk.wav", { 1, 0, "cannot be read as audio (Error in WAV file. No 'data' chunk marker)" } },
    { "no-fmt-chunk.wav", { 1, 0, "cannot be read as audio (Error in WAV file. No 'data' chunk marker)" } },
    { "chunk-claims-4-gb.wav", { 1, 0, "cannot be read as audio (Error in WAV file. No 'data' chunk marker)" } },
    { "data-before-fmt.wav", { 1, 0, "cannot be read as audio (Error in WAV file. No 'data' chunk marker)" } },
    { "odd-chunk-without-pad.wav", { 1, 0, "cannot be read as audio (Error in WAV file. No 'data' chunk marker)" } },
    { "zero-channels.wav", { 1, 0, "cannot be read as audio (Channel count is zero)" } },
    { "aiff-no-sound-chunk.aif", { 1, 0, "cannot be read as audio (" } },
    { "six-channels.wav", { 1, 0, "has 6 channels" } },
    { "rate-zero.wav", { 1, 0, "cannot be read as audio (" } },
    { "aiff-rate-infinite.aif", { 1, 0, "its sample rate of 67108864 Hz is outside 8000 to 768000 Hz" } },
    { "only-riff.wav", { 1, 0, "not an audio file this tool reads (Format not recognised)" } },
    { "words.wav", { 1, 0, "not an audio file this tool reads (Format not recognised)" } },
};

class MalformedInput : public TempFolder
{
};

TEST_F (MalformedInput, EveryFixtureIsRenderedAsFarAsItsAudioGoesOrRefusedByName)
{
    const auto found = fixtures.findChildFiles (juce::File::findFiles, false, "*.wav;*.aif");
    ASSERT_EQ ((size_t) found.size(), expectations.size()) << "a fixture without an expectation, or the other way round";

    for (const auto& file : found)
    {
        const auto name = file.getFileName();
        SCOPED_TRACE (name);
        const auto e = expectations.find (name);
        ASSERT_NE (e, expectations.end());
        const auto& want = e->second;

        // Bypassed, the output is the input lined up: what was read is what comes out.
        const auto run = runTool ({ "--no-tail", "--bypass", "on", file.getFullPathName(), path ("out.wav") }, 60000);
        EXPECT_EQ (run.code, want.code) << run.output;
        if (*want.says == 0)
            EXPECT_TRUE (run.output.isEmpty()) << run.output;
        else
            EXPECT_TRUE (run.output.contains (juce::String::fromUTF8 (want.says))) << run.output;

        if (want.code != 0)
        {
            EXPECT_EQ (names (dir), "") << "a failed render leaves nothing";
            continue;
        }
        const auto out = readAudio (dir.getChildFile ("out.wav"));
        ASSERT_EQ (out.channels, 2);
        ASSERT_EQ ((juce::int64) out.samples.getNumSamples(), want.frames);
        // A tolerance of 0 asks for silence, which is what that fixture holds.
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.samples.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.samples.getSample (ch, i) - (want.tolerance > 0.0f ? fixtureSample (i) : 0.0f)));
        EXPECT_LE (worst, want.tolerance);
        dir.getChildFile ("out.wav").deleteFile();
    }
}

} // namespace
