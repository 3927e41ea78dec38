#pragma once

// WAV (RIFF, RF64, BW64) and AIFF (AIFF, AIFC) read and written by the render tool itself.
// A damaged file is measured by what it holds, never by what its header claims: a header that
// claims more frames than the file has bytes for gives the frames that are there, so a tiny
// file can never make a render run away.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace lw::render
{

enum class Container { wav, aiff };

enum class Encoding
{
    pcm,      // integer: 8 to 32 bits
    float32,  // IEEE float, 32 bits
};

struct AudioFormatInfo
{
    Container container = Container::wav;
    Encoding encoding = Encoding::pcm;
    int bits = 16;
    bool littleEndian = true; // WAV and AIFC "sowt"
    int channels = 0;
    double rate = 0.0;
    std::int64_t dataStart = 0;    // byte offset of the first frame
    std::int64_t heldFrames = 0;   // whole frames the file really holds
    std::int64_t claimedFrames = 0; // what the header says it holds
    int bytesPerFrame() const { return channels * (bits / 8); }
};

/** Reads a file's header. On failure returns false and sets `why` to a message that names the
    problem (unknown container, an encoding this tool cannot read, no audio at all, ...). */
bool probeAudioFile (const juce::File& file, AudioFormatInfo& info, juce::String& why);

/** Reads a probed file's frames in order, as floats, one array per channel. */
class AudioFileReader
{
public:
    AudioFileReader (const juce::File& file, const AudioFormatInfo& info);
    bool openedOk() const { return stream != nullptr && stream->openedOk(); }
    /** Reads up to count frames from where the last read ended; fewer only at the end. */
    int read (float* const* destination, int count);

private:
    AudioFormatInfo info;
    std::unique_ptr<juce::FileInputStream> stream;
    std::int64_t position = 0;
    juce::HeapBlock<char> raw;
    int rawFrames = 0;
};

struct OutputFormat
{
    Container container = Container::wav;
    Encoding encoding = Encoding::pcm;
    int bits = 24;
    int channels = 2;
    double rate = 48000.0;
};

/** What a file of `frames` frames takes on disk, header included. */
std::int64_t expectedFileBytes (const OutputFormat& format, std::int64_t frames);

/** The largest data an AIFF file can carry (its sizes are 32-bit). */
constexpr std::int64_t largestAiffData = 0xFFFFFFFFLL - 1024;

/** Writes WAV (RF64 once the data passes 4 GB) or AIFF/AIFC. finish() completes the header. */
class AudioFileWriter
{
public:
    AudioFileWriter (const juce::File& file, const OutputFormat& format);
    bool openedOk() const { return stream != nullptr && stream->openedOk(); }
    juce::String error() const;
    bool write (const float* const* channels, int offset, int count);
    bool finish();

private:
    bool writeHeader (std::int64_t dataBytes);
    OutputFormat format;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::int64_t framesWritten = 0;
    juce::HeapBlock<char> raw;
    int rawFrames = 0;
};

} // namespace lw::render
