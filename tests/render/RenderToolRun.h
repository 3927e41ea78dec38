/*
 * Runs the render tool as a child process and reads back the audio it wrote, so tests judge it
 * from outside by exit code, printed text and files. A test gets its own folder from the fixture,
 * puts inputs there with the WAV writer and the sine generator, hands full paths to the tool and
 * reads the result into a float buffer. The steps share nothing but that folder, so the tool must
 * have ended before its output is read.
 */
#pragma once

// Running fenwild-render as a user does, and reading what it wrote, for the render tool's tests.

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lw::rendertest
{

struct Run
{
    // Stays -1 if the tool cannot be started, which matches no exit code the tests expect.
    int code = -1;
    juce::String output; // standard output and error together
};

inline Run runTool (const juce::StringArray& args, int timeoutMs = 120000)
{
    // The arguments go as a list, not as one command line, so paths with spaces need no quoting.
    juce::StringArray command { LW_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Read before waiting: a child that fills the pipe while nobody empties it would block and not
    // exit.
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    run.code = (int) child.getExitCode();
    return run;
}

struct Audio
{
    juce::String format; // "WAV file" or "AIFF file", as the framework names its readers
    double rate = 0.0;
    int channels = 0, bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

/** FLAC, which the framework is built here without, read with libsndfile. */
inline Audio readFlac (const juce::File& file)
{
    Audio audio;
    SF_INFO info {};
    auto* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (f == nullptr)
        return audio;
    audio.format = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "FLAC file" : "another file";
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    const auto sub = info.format & SF_FORMAT_SUBMASK;
    // Other encodings give 0, which matches no depth a test asks for.
    audio.bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : sub == SF_FORMAT_PCM_S8 ? 8 : 0;
    std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
    // The count really read sizes the buffer below, so a file shorter than its header says comes
    // out short.
    const auto got = (int) sf_readf_float (f, interleaved.data(), info.frames);
    sf_close (f);
    audio.samples.setSize (audio.channels, got);
    // Frame i of channel ch sits at i * channels + ch: in stereo, frame 3 of the second channel is
    // element 7.
    for (int i = 0; i < got; ++i)
        for (int ch = 0; ch < audio.channels; ++ch)
            audio.samples.setSample (ch, i, interleaved[(size_t) i * (size_t) audio.channels + (size_t) ch]);
    return audio;
}

/** Read with the framework's own readers, so the tool's writer is checked by another's reader. */
inline Audio readAudio (const juce::File& file)
{
    Audio audio;
    // The check ignores case, so out.FLAC goes this way too.
    if (file.hasFileExtension ("flac"))
        return readFlac (file);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return audio;
    audio.format = reader->getFormatName();
    audio.rate = reader->sampleRate;
    audio.channels = (int) reader->numChannels;
    audio.bits = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.samples.setSize (audio.channels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

// With 32 bits the framework writes floats, not integers. A failed ASSERT ends this function
// alone; the calling test goes on.
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    // An output stream on an existing file starts at its end, so the old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it exists, so the pointer lets go only after the check
    // above; keeping it would delete the stream twice. The header gets its final length when the
    // writer is destroyed on return.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// The first channel is 220 Hz and the second 330 Hz, so swapped or mixed channels show in a
// comparison.
inline juce::AudioBuffer<float> tone (int channels, int frames, double rate)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / rate));
    return b;
}

/** A fresh folder of the test's own (CTest runs cases side by side). */
class TempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto folder = lw::test::makeTempFolder ("lw-render-test");
        ASSERT_FALSE (folder.empty());
        dir = juce::File (folder);
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    /** The names in the folder, sorted, hidden ones included. */
    static juce::String names (const juce::File& folder, bool recursive = false)
    {
        juce::StringArray found;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, recursive, "*", juce::File::FollowSymlinks::no))
            found.add (f.getRelativePathFrom (folder));
        // Directory order varies between file systems, hence the sorting. An empty folder gives
        // "", and a recursive listing looks like "sub,sub/c.wav".
        found.sort (false);
        return found.joinIntoString (",");
    }

    juce::File dir;
};

} // namespace lw::rendertest
