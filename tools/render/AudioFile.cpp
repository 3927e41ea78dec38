/*
 * Reads WAV and AIFF audio into float channels and writes float channels out as either.
 * probeAudioFile() walks a file's chunks and fills an AudioFormatInfo, which AudioFileReader then
 * relies on to find and decode the samples without parsing the header again. AudioFileWriter works
 * in three steps: the constructor writes a header for no audio, write() appends interleaved
 * samples, and finish() goes back and writes the header again with the real sizes. That works
 * because the header's length depends on the format alone, never on the amount of audio.
 */
#include "AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lw::render
{

namespace
{
// A chunk's head: a four-byte id and a 32-bit size that does not count the head itself.
constexpr int chunkBytes = 8;

std::uint32_t u32le (const unsigned char* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint32_t u32be (const unsigned char* p) { return (std::uint32_t) p[3] | ((std::uint32_t) p[2] << 8) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[0] << 24); }
std::uint16_t u16le (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::uint16_t u16be (const unsigned char* p) { return (std::uint16_t) (p[1] | (p[0] << 8)); }
std::uint64_t u64le (const unsigned char* p) { return (std::uint64_t) u32le (p) | ((std::uint64_t) u32le (p + 4) << 32); }

bool isId (const unsigned char* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

/** Reads exactly `count` bytes at `at`; false past the end. */
bool readAt (juce::FileInputStream& in, std::int64_t at, void* into, int count)
{
    return in.setPosition (at) && in.read (into, count) == count;
}

/** Four printable characters, as every chunk id is. */
bool looksLikeChunk (juce::FileInputStream& in, std::int64_t at, std::int64_t fileSize)
{
    unsigned char id[4];
    // The whole head must fit in the file, not just the id, so stray bytes at the very end do not
    // pass for a chunk.
    if (at + chunkBytes > fileSize || ! readAt (in, at, id, 4))
        return false;
    return std::all_of (id, id + 4, [] (unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

/** Where the chunk after one of `size` bytes starting at `body` begins. Chunks of odd size are
    followed by a pad byte; some writers leave it out, which is told by where the next id is. */
std::int64_t nextChunk (juce::FileInputStream& in, std::int64_t body, std::uint32_t size, std::int64_t fileSize)
{
    const auto end = body + (std::int64_t) size;
    if ((size & 1) == 0)
        return end;
    // The pad byte is assumed unless the evidence is clear: with a body at 44 and size 5, the next
    // chunk is at 50, unless no id stands there and one does at 49. After the last chunk neither
    // test finds an id, and the result past the end stops the caller's loop.
    if (! looksLikeChunk (in, end + 1, fileSize) && looksLikeChunk (in, end, fileSize))
        return end;
    return end + 1;
}

// Decodes the big-endian 80-bit float that AIFF keeps its sample rate in: a sign bit, 15 bits of
// exponent biased by 16383, and a 64-bit mantissa whose top bit is the integer part.
double extended80 (const unsigned char* p)
{
    const int exponent = ((p[0] & 0x7f) << 8) | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | p[i];
    if (exponent == 0x7fff)
        return 0.0; // infinity or not a number: no rate
    // The extra 63 moves the binary point to just below the mantissa's top bit. For 44100 the
    // exponent is 16398 and the mantissa 44100 * 2^48, so the shift is 16398 - 16383 - 63 = -48
    // and gives back 44100.
    const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

// The reverse of extended80() for positive values; zero, negative values and NaN leave ten zero
// bytes, which read back as 0.
void writeExtended80 (unsigned char* p, double value)
{
    std::memset (p, 0, 10);
    if (! (value > 0.0))
        return;
    int e = 0;
    const double f = std::frexp (value, &e); // value = f * 2^e, f in [0.5, 1)
    // frexp gives a fraction below 1 while the format wants a leading 1, hence the - 1. For 48000,
    // e is 16, the exponent 16398 (bytes 0x40 0x0e) and the mantissa starts with 0xbb80, which is
    // 48000.
    const auto exponent = 16383 + e - 1;
    const auto mantissa = (std::uint64_t) std::ldexp (f, 64);
    p[0] = (unsigned char) ((exponent >> 8) & 0x7f);
    p[1] = (unsigned char) (exponent & 0xff);
    for (int i = 0; i < 8; ++i)
        p[2 + i] = (unsigned char) (mantissa >> (56 - 8 * i));
}

juce::String wavEncodingName (int tag, int bits)
{
    switch (tag)
    {
        case 1: return juce::String (bits) + "-bit integer";
        case 2: return "Microsoft ADPCM";
        case 3: return juce::String (bits) + "-bit float";
        case 6: return "A-law";
        case 7: return juce::String::fromUTF8 ("\xc2\xb5-law");
        case 0x11: return "IMA ADPCM";
        case 0x50: return "MPEG audio";
        case 0x55: return "MP3";
        default: return "encoding 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

const juce::String canRead = "(it reads integer PCM of 8, 16, 24 or 32 bits and 32-bit float)";

// Collects the format and the place of the audio in one pass over the chunks, whatever order those
// two come in, and judges them only afterwards. The first data chunk counts; later ones are
// skipped.
bool probeWav (juce::FileInputStream& in, std::int64_t fileSize, bool rf64, AudioFormatInfo& info, juce::String& why)
{
    bool haveFormat = false, haveData = false;
    int tag = 0, bits = 0, channels = 0;
    double rate = 0.0;
    std::int64_t rf64Data = -1, declared = 0;

    // Starts after the 12 bytes of id, size and form type. The size in that header is not
    // consulted: the file's real length is the limit.
    for (std::int64_t pos = 12; pos + chunkBytes <= fileSize;)
    {
        unsigned char head[chunkBytes];
        if (! readAt (in, pos, head, chunkBytes))
            break;
        const auto size = u32le (head + 4);
        const auto body = pos + chunkBytes;

        if (isId (head, "ds64") && rf64 && size >= 24)
        {
            unsigned char ds[24];
            // The data size is the second 64-bit field, after the RIFF size. Capping it keeps the
            // cast from turning a huge value negative, which would look like the -1 for "none
            // seen".
            if (readAt (in, body, ds, 24))
                rf64Data = (std::int64_t) std::min<std::uint64_t> (u64le (ds + 8), (std::uint64_t) INT64_MAX);
        }
        else if (isId (head, "fmt ") && size >= 16)
        {
            // Zeroed, and read only as far as the chunk goes, since a plain format chunk has 16 or
            // 18 bytes and the extensible one 40.
            unsigned char fmt[40] = {};
            if (! readAt (in, body, fmt, (int) std::min<std::uint32_t> (size, 40)))
                break;
            tag = u16le (fmt);
            channels = u16le (fmt + 2);
            rate = (double) u32le (fmt + 4);
            bits = u16le (fmt + 14);
            if (tag == 0xfffe && size >= 40)
                tag = u16le (fmt + 24); // the sub-format's first two bytes are the plain tag
            haveFormat = true;
        }
        else if (isId (head, "data") && ! haveData)
        {
            haveData = true;
            info.dataStart = body;
            // In an RF64 file a size of all ones means that the real one is in ds64, which
            // therefore has to come before the data chunk. Any other size is taken as it stands.
            declared = (rf64 && size == 0xffffffffu && rf64Data >= 0) ? rf64Data : (std::int64_t) size;
        }
        pos = nextChunk (in, body, size, fileSize);
    }

    if (! haveFormat)
    {
        why = "is a WAV file without its format chunk, so its audio cannot be read";
        return false;
    }
    // The encodings let through here are the ones AudioFileReader::read() decodes; a new one needs
    // a branch there too.
    if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        info.encoding = Encoding::pcm;
    else if (tag == 3 && bits == 32)
        info.encoding = Encoding::float32;
    else
    {
        why = "is a WAV file in " + wavEncodingName (tag, bits) + ", an encoding this tool cannot read " + canRead;
        return false;
    }
    info.container = Container::wav;
    info.bits = bits;
    info.littleEndian = true;
    info.channels = channels;
    info.rate = rate;
    if (! haveData)
    {
        why = "holds no audio (it has no data chunk)";
        return false;
    }
    // Must come before the divisions below, as a frame without channels has no bytes.
    if (channels < 1)
    {
        why = "holds no audio (its header gives no channels)";
        return false;
    }
    const auto available = std::max<std::int64_t> (0, fileSize - info.dataStart);
    // What the header promises and what the file really holds are kept apart, so a truncated file
    // can be told. With 4-byte frames, 4000 bytes declared and 3002 present, 1000 frames are
    // claimed and 750 held; the partial frame is dropped.
    info.claimedFrames = declared / info.bytesPerFrame();
    info.heldFrames = std::min (declared, available) / info.bytesPerFrame();
    return true;
}

// The same single pass as probeWav(), with big-endian sizes. Only an AIFC file's COMM chunk names
// a compression; plain AIFF keeps the "NONE" set below.
bool probeAiff (juce::FileInputStream& in, std::int64_t fileSize, bool aifc, AudioFormatInfo& info, juce::String& why)
{
    bool haveCommon = false, haveData = false;
    int bits = 0, channels = 0;
    std::uint32_t frames = 0;
    double rate = 0.0;
    juce::String compression = "NONE";
    std::int64_t regionEnd = 0;

    for (std::int64_t pos = 12; pos + chunkBytes <= fileSize;)
    {
        unsigned char head[chunkBytes];
        if (! readAt (in, pos, head, chunkBytes))
            break;
        const auto size = u32be (head + 4);
        const auto body = pos + chunkBytes;

        if (isId (head, "COMM") && size >= 18)
        {
            unsigned char comm[22] = {};
            if (! readAt (in, body, comm, (int) std::min<std::uint32_t> (size, 22)))
                break;
            channels = u16be (comm);
            frames = u32be (comm + 2);
            bits = u16be (comm + 6);
            rate = extended80 (comm + 8);
            if (aifc && size >= 22)
                compression = juce::String (reinterpret_cast<const char*> (comm + 18), 4);
            haveCommon = true;
        }
        else if (isId (head, "SSND") && size >= 8 && ! haveData)
        {
            unsigned char ssnd[8];
            if (! readAt (in, body, ssnd, 8))
                break;
            haveData = true;
            // The chunk opens with an offset and a block size of four bytes each; the samples
            // begin that offset after them, so with an offset of 0 they start at body + 8.
            info.dataStart = body + 8 + (std::int64_t) u32be (ssnd);
            // The audio ends with its chunk or with the file, whichever comes first, so later
            // chunks are never read as samples.
            regionEnd = std::min (fileSize, body + (std::int64_t) size);
        }
        pos = nextChunk (in, body, size, fileSize);
    }

    if (! haveCommon)
    {
        why = "is an AIFF file without its common (COMM) chunk, so its audio cannot be read";
        return false;
    }
    // Compared in lower case, so "NONE" and "none", or "FL32" and "fl32", are the same.
    const auto c = compression.toLowerCase();
    info.container = Container::aiff;
    info.littleEndian = false;
    if (c == "none" || c == "twos" || c == "sowt")
    {
        info.encoding = Encoding::pcm;
        // "sowt" is "twos" backwards: the same integers with their bytes the other way round.
        info.littleEndian = c == "sowt";
        // So 12 bits are read as 16 and 20 as 24, the low bits being padding. A depth of 0 stays 0
        // and is refused below.
        bits = (bits + 7) / 8 * 8; // samples sit left-justified in whole bytes
        if (bits < 8 || bits > 32)
        {
            why = "is an AIFF file in " + juce::String (bits) + "-bit integer, which this tool cannot read " + canRead;
            return false;
        }
    }
    else if (c == "fl32")
    {
        info.encoding = Encoding::float32;
        // The type fixes the width, so the depth given in the COMM chunk is overridden.
        bits = 32;
    }
    else
    {
        const auto name = c == "fl64" ? juce::String ("64-bit float")
                        : c == "ulaw" ? juce::String::fromUTF8 ("\xc2\xb5-law")
                        : c == "alaw" ? juce::String ("A-law")
                                      : "compressed (\"" + compression + "\")";
        why = "is an AIFF file in " + name + ", an encoding this tool cannot read " + canRead;
        return false;
    }
    info.bits = bits;
    info.channels = channels;
    info.rate = rate;
    if (! haveData || channels < 1)
    {
        why = "holds no audio (it has no sound data chunk)";
        return false;
    }
    // The offset in the chunk can point beyond the region's end; that counts as no audio rather
    // than a negative length.
    const auto available = std::max<std::int64_t> (0, regionEnd - info.dataStart);
    info.claimedFrames = (std::int64_t) frames;
    info.heldFrames = std::min<std::int64_t> (frames, available / info.bytesPerFrame());
    return true;
}

// Moves bit 23 up to the sign bit and back down, copying it into the top byte: 0x800000 becomes
// -8388608 and 0x7fffff stays 8388607.
inline std::int32_t signExtend24 (std::uint32_t v) { return (std::int32_t) (v << 8) >> 8; }
} // namespace

bool probeAudioFile (const juce::File& file, AudioFormatInfo& info, juce::String& why)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        why = "cannot be read";
        return false;
    }
    const auto fileSize = in.getTotalLength();
    unsigned char head[12];
    if (fileSize < 12 || ! readAt (in, 0, head, 12))
    {
        why = "not an audio file this tool reads (WAV or AIFF): it is too short";
        return false;
    }
    // Cleared only once the head has been read, so a file that cannot be opened or is too short
    // leaves the caller's info as it was.
    info = {};
    const bool riff = isId (head, "RIFF"), rf64 = isId (head, "RF64") || isId (head, "BW64");
    if ((riff || rf64) && isId (head + 8, "WAVE"))
        return probeWav (in, fileSize, rf64, info, why);
    if (isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        return probeAiff (in, fileSize, isId (head + 8, "AIFC"), info, why);
    why = "not an audio file this tool reads (WAV or AIFF)";
    return false;
}

// Checks nothing itself: the info must come from a successful probe of the same file.
AudioFileReader::AudioFileReader (const juce::File& file, const AudioFormatInfo& i)
    : info (i), stream (std::make_unique<juce::FileInputStream> (file))
{
}

int AudioFileReader::read (float* const* destination, int count)
{
    const auto frames = (int) std::min<std::int64_t> (count, info.heldFrames - position);
    if (frames <= 0)
        return 0;
    const int bpf = info.bytesPerFrame();
    // The buffer only grows, so calls with a steady block size allocate once.
    if (frames > rawFrames)
    {
        raw.realloc ((size_t) frames * (size_t) bpf);
        rawFrames = frames;
    }
    const auto wanted = frames * bpf;
    int got = 0;
    // Seeks on every call, working from whole frames read. If 10 bytes arrive with 4-byte frames,
    // 2 frames count and the next read starts at byte 8 again, so channels cannot slip out of
    // step.
    if (stream->setPosition (info.dataStart + position * bpf))
        got = std::max (0, stream->read (raw.get(), wanted));
    const int whole = got / bpf; // a file cut short while it was read ends there
    position += whole;

    const auto* p = reinterpret_cast<const unsigned char*> (raw.get());
    const int bytes = info.bits / 8;
    const bool le = info.littleEndian;
    for (int i = 0; i < whole; ++i)
        for (int ch = 0; ch < info.channels; ++ch, p += bytes)
        {
            // Integers are divided by half their range, so the lowest value gives exactly -1: in
            // 16 bits, -32768 becomes -1.0 and 32767 about 0.99997. 8-bit samples are unsigned
            // around 128 in WAV but signed in AIFF.
            float v = 0.0f;
            if (info.encoding == Encoding::float32)
            {
                const std::uint32_t u = le ? u32le (p) : u32be (p);
                std::memcpy (&v, &u, 4);
            }
            else if (bytes == 1)
                v = info.container == Container::wav ? ((float) p[0] - 128.0f) / 128.0f
                                                     : (float) (signed char) p[0] / 128.0f;
            else if (bytes == 2)
                v = (float) (std::int16_t) (le ? u16le (p) : u16be (p)) / 32768.0f;
            else if (bytes == 3)
            {
                const std::uint32_t u = le ? (std::uint32_t) (p[0] | (p[1] << 8) | (p[2] << 16))
                                           : (std::uint32_t) (p[2] | (p[1] << 8) | (p[0] << 16));
                v = (float) signExtend24 (u) / 8388608.0f;
            }
            else
                v = (float) ((double) (std::int32_t) (le ? u32le (p) : u32be (p)) / 2147483648.0);
            destination[ch][i] = v;
        }
    return whole;
}

// ------------------------------------------------------------------------------------------

namespace
{
// Three 64-bit sizes and a 32-bit table length: 3 * 8 + 4 = 28.
constexpr int wavJunkBytes = 28; // room for the ds64 chunk an RF64 file needs

int wavFormatBytes (const OutputFormat& f) { return f.encoding == Encoding::float32 ? 18 : 16; }

// The offset of the first sample, which must match what writeHeader() puts out byte for byte: 80
// for integer WAV, 94 for float WAV, 54 for AIFF and 76 for float AIFF. A change to the chunks
// there needs the same change here.
std::int64_t headerBytes (const OutputFormat& f)
{
    if (f.container == Container::wav)
        return 12 + (chunkBytes + wavJunkBytes) + (chunkBytes + wavFormatBytes (f))
             + (f.encoding == Encoding::float32 ? chunkBytes + 4 : 0) + chunkBytes;
    const int common = f.encoding == Encoding::float32 ? 28 : 18;
    return 12 + (f.encoding == Encoding::float32 ? chunkBytes + 4 : 0) + (chunkBytes + common) + chunkBytes + 8;
}

void put32le (juce::MemoryOutputStream& o, std::uint32_t v) { o.writeInt ((int) v); }
void put16le (juce::MemoryOutputStream& o, std::uint16_t v) { o.writeShort ((short) v); }
void put32be (juce::MemoryOutputStream& o, std::uint32_t v) { o.writeIntBigEndian ((int) v); }
void put16be (juce::MemoryOutputStream& o, std::uint16_t v) { o.writeShortBigEndian ((short) v); }
void putId (juce::MemoryOutputStream& o, const char* id) { o.write (id, 4); }
} // namespace

std::int64_t expectedFileBytes (const OutputFormat& format, std::int64_t frames)
{
    // One second of 16-bit stereo WAV at 48000 Hz: 80 + 48000 * 2 * 2 = 192080 bytes.
    return headerBytes (format) + frames * format.channels * (format.bits / 8);
}

AudioFileWriter::AudioFileWriter (const juce::File& file, const OutputFormat& f)
    : format (f), stream (std::make_unique<juce::FileOutputStream> (file))
{
    // The empty header reserves the space before the samples. A stream that did not open is kept,
    // so that error() can give its own message; one that fails to truncate or take the header is
    // dropped, and a null stream makes write() and finish() return false.
    if (stream->openedOk() && ! (stream->truncate().wasOk() && writeHeader (0)))
        stream.reset();
}

juce::String AudioFileWriter::error() const
{
    return stream != nullptr ? stream->getStatus().getErrorMessage() : juce::String ("cannot be opened");
}

// Builds the header in memory and writes it at the start of the file, which leaves the stream just
// behind it. The constructor counts on that, since the first samples go there.
bool AudioFileWriter::writeHeader (std::int64_t dataBytes)
{
    juce::MemoryOutputStream h;
    const auto frames = dataBytes / (format.channels * (format.bits / 8));
    const bool isFloat = format.encoding == Encoding::float32;
    if (format.container == Container::wav)
    {
        const auto riffBytes = headerBytes (format) - 8 + dataBytes;
        // The size leaves out the first 8 bytes and has to fit 32 bits. For integer WAV that
        // allows 4294967295 - 72 = 4294967223 bytes of audio; beyond that the JUNK chunk's place
        // is taken by a ds64 of the same length, so the samples need not move.
        const bool rf64 = riffBytes > 0xffffffffLL;
        putId (h, rf64 ? "RF64" : "RIFF");
        put32le (h, rf64 ? 0xffffffffu : (std::uint32_t) riffBytes);
        putId (h, "WAVE");
        putId (h, rf64 ? "ds64" : "JUNK");
        put32le (h, wavJunkBytes);
        if (rf64)
        {
            h.writeInt64 (riffBytes);
            h.writeInt64 (dataBytes);
            h.writeInt64 (frames);
            put32le (h, 0);
        }
        else
            h.writeRepeatedByte (0, wavJunkBytes);
        putId (h, "fmt ");
        put32le (h, (std::uint32_t) wavFormatBytes (format));
        put16le (h, isFloat ? 3 : 1);
        put16le (h, (std::uint16_t) format.channels);
        put32le (h, (std::uint32_t) std::lround (format.rate));
        put32le (h, (std::uint32_t) (std::lround (format.rate) * format.channels * (format.bits / 8)));
        put16le (h, (std::uint16_t) (format.channels * (format.bits / 8)));
        put16le (h, (std::uint16_t) format.bits);
        if (isFloat)
        {
            put16le (h, 0); // no extension
            putId (h, "fact");
            put32le (h, 4);
            // This field has 32 bits only; in a file too long for it, the ds64 chunk above carries
            // the full count.
            put32le (h, (std::uint32_t) std::min<std::int64_t> (frames, 0xffffffffLL));
        }
        putId (h, "data");
        put32le (h, rf64 ? 0xffffffffu : (std::uint32_t) dataBytes);
    }
    else
    {
        const auto formBytes = headerBytes (format) - 8 + dataBytes;
        // There is no 64-bit form to switch to here as there is for WAV, so longer audio is an
        // error.
        if (formBytes > 0xffffffffLL)
            return false;
        putId (h, "FORM");
        put32be (h, (std::uint32_t) formBytes);
        putId (h, isFloat ? "AIFC" : "AIFF");
        if (isFloat)
        {
            putId (h, "FVER");
            put32be (h, 4);
            put32be (h, 0xA2805140u); // AIFC version 1
        }
        putId (h, "COMM");
        put32be (h, isFloat ? 28 : 18);
        put16be (h, (std::uint16_t) format.channels);
        put32be (h, (std::uint32_t) frames);
        put16be (h, (std::uint16_t) format.bits);
        unsigned char rate[10];
        writeExtended80 (rate, format.rate);
        h.write (rate, 10);
        if (isFloat)
        {
            putId (h, "fl32");
            h.writeByte (5);
            h.write ("float", 5); // a Pascal string of even length with its count byte
        }
        putId (h, "SSND");
        // The 8 counts the offset and block size that follow, both zero: the samples start right
        // after them.
        put32be (h, (std::uint32_t) (8 + dataBytes));
        put32be (h, 0);
        put32be (h, 0);
    }
    jassert ((std::int64_t) h.getDataSize() == headerBytes (format));
    return stream->setPosition (0) && stream->write (h.getData(), h.getDataSize());
}

// Takes count frames from each channel, beginning at offset, and appends them interleaved. A count
// of zero or less writes nothing and only tells whether there is still a stream.
bool AudioFileWriter::write (const float* const* channels, int offset, int count)
{
    if (stream == nullptr || count <= 0)
        return stream != nullptr;
    const int bytes = format.bits / 8;
    const int bpf = bytes * format.channels;
    if (count > rawFrames)
    {
        raw.realloc ((size_t) count * (size_t) bpf);
        rawFrames = count;
    }
    auto* p = reinterpret_cast<unsigned char*> (raw.get());
    const bool le = format.container == Container::wav;
    const double scale = std::ldexp (1.0, format.bits - 1);
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < format.channels; ++ch, p += bytes)
        {
            const float x = channels[ch][offset + i];
            std::uint32_t u = 0;
            if (format.encoding == Encoding::float32)
                std::memcpy (&u, &x, 4);
            else
            {
                const double v = std::round (juce::jlimit (-1.0, 1.0, (double) x) * scale);
                // Full scale up has no exact integer: in 16 bits 1.0 scales to 32768 and is held
                // at 32767, while -1.0 gives -32768. The step through a signed type keeps the
                // two's complement bits.
                u = (std::uint32_t) (std::int32_t) juce::jlimit (-scale, scale - 1.0, v);
                // So -128, 0 and 127 are stored as 0, 128 and 255; AIFF keeps the signed bytes.
                if (bytes == 1 && le)
                    u = (u + 128) & 0xff; // 8-bit WAV is unsigned
            }
            // Lowest byte first for WAV, highest first for AIFF: with 3 bytes the shifts are 0, 8,
            // 16 or 16, 8, 0. Float samples go the same way, as their bits are in u.
            for (int b = 0; b < bytes; ++b)
                p[b] = (unsigned char) (u >> (8 * (le ? b : bytes - 1 - b)));
        }
    if (! stream->write (raw.get(), (size_t) count * (size_t) bpf))
        return false;
    // Counted only after the write succeeded, because finish() works out the header's sizes from
    // it.
    framesWritten += count;
    return true;
}

// Must be called once after the last write(), or the file keeps its header for no audio. On
// success or a bad final status the stream is closed, so later calls to write() or finish() return
// false.
bool AudioFileWriter::finish()
{
    if (stream == nullptr)
        return false;
    const auto dataBytes = framesWritten * format.channels * (format.bits / 8);
    // Chunks start at even offsets: 3 frames of 24-bit mono are 9 bytes and get one more, which
    // the chunk's size leaves out. It has to go first, while the stream still stands at the end of
    // the samples.
    if ((dataBytes & 1) != 0 && ! stream->writeByte (0))
        return false;
    if (! writeHeader (dataBytes))
        return false;
    // Flushed before the status is read, so that an error in writing out buffered bytes, such as a
    // full disk, is still reported.
    stream->flush();
    const bool ok = stream->getStatus().wasOk();
    stream.reset();
    return ok;
}

} // namespace lw::render
