#pragma once

// Audio files read and written through libsndfile: every format it reads comes in (WAV, RF64,
// AIFF/AIFC, FLAC, Ogg Vorbis and Opus, CAF, W64, AU, ...), and WAV (RF64 past 4 GB), AIFF and
// FLAC go out. What the library does not do is done here, in a few lines of our own:
// - what a damaged file's header claims, beside what the library found it really holds, so the
//   user is told that an input was cut short;
// - a WAV file whose data chunk says 0 bytes though audio follows (a recording that ended before
//   its header was finished) is read by what it holds: the library takes the 0 at its word.

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace lw::render
{

enum class Container { wav, aiff, flac };

struct InputInfo
{
    juce::String format;            // "WAV file", "FLAC file", ...: the library's name of it
    int channels = 0;
    double rate = 0.0;
    std::int64_t frames = 0;        // what the file really holds
    std::int64_t claimedFrames = 0; // what its header says (as frames where it does not say)
    bool lengthRecovered = false;   // the header gave no length; frames is what follows it
    SampleFormat samples = SampleFormat::int24; // the nearest of the formats the tool writes
};

/** Reads a file's frames in order, as floats, one array per channel. */
class AudioFileReader
{
public:
    ~AudioFileReader();
    /** Nothing, and `why` set to what is wrong, for a file that cannot be read as audio. */
    static std::unique_ptr<AudioFileReader> open (const juce::File& file, juce::String& why);
    const InputInfo& info() const { return details; }
    /** Reads up to count frames from where the last read ended; fewer only at the end. */
    int read (float* const* destination, int count);

    struct Source; // the file as the library sees it

private:
    AudioFileReader() = default;
    std::unique_ptr<Source> source;
    void* file = nullptr; // SNDFILE*
    InputInfo details;
    juce::HeapBlock<float> interleaved;
    int interleavedFrames = 0;
};

struct OutputFormat
{
    Container container = Container::wav;
    SampleFormat samples = SampleFormat::int24;
    int channels = 2;
    double rate = 48000.0;
};

/** The container a name asks for (.wav, .aif/.aiff, .flac), if any. */
std::optional<Container> containerFor (const juce::String& name);

/** Whether the container holds those samples; FLAC holds 16 and 24-bit integers only. */
bool holds (Container container, SampleFormat samples);

/** What a file of `frames` frames takes on disk at most, header included (FLAC: as WAV). */
std::int64_t expectedFileBytes (const OutputFormat& format, std::int64_t frames);

/** The largest data an AIFF file can carry (its sizes are 32-bit). */
constexpr std::int64_t largestAiffData = 0xFFFFFFFFLL - 1024;

/** Writes WAV (RF64 when `frames` pass what WAV's 32-bit sizes hold), AIFF or FLAC. Integer
    samples are rounded here, to the nearest step with the ends clipped, so every writer of the
    tool's gives the same samples; finish() completes the file. */
class AudioFileWriter
{
public:
    AudioFileWriter (const juce::File& file, const OutputFormat& format, std::int64_t frames);
    ~AudioFileWriter();
    bool openedOk() const { return file != nullptr; }
    juce::String error() const { return why; }
    bool write (const float* const* channels, int offset, int count);
    bool finish();

private:
    OutputFormat format;
    void* file = nullptr; // SNDFILE*
    juce::String why;
    juce::HeapBlock<float> floats;
    juce::HeapBlock<int> ints;
    int capacity = 0;
};

} // namespace lw::render
