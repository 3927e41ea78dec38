#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lw::render
{

// The file under the library: read through a descriptor of our own, with a few header bytes
// replaced where the header is known to lie (a WAV data size of 0 before the audio).
struct AudioFileReader::Source
{
    int fd = -1;
    std::int64_t size = 0, position = 0;
    std::int64_t patchAt = -1; // where `patch` replaces the file's bytes
    unsigned char patch[4] {};

    ~Source()
    {
        if (fd >= 0)
            ::close (fd);
    }

    static sf_count_t length (void* self) { return static_cast<Source*> (self)->size; }
    static sf_count_t tell (void* self) { return static_cast<Source*> (self)->position; }
    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        const std::int64_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size : 0;
        // A damaged header can send the library far past any file: the position saturates.
        std::int64_t to = 0;
        if (__builtin_add_overflow (base, (std::int64_t) offset, &to))
            to = offset > 0 ? INT64_MAX : 0;
        s.position = std::max<std::int64_t> (0, to);
        return s.position;
    }
    static sf_count_t read (void* into, sf_count_t count, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        const auto got = ::pread (s.fd, into, (size_t) std::max<sf_count_t> (0, count), s.position);
        if (got <= 0)
            return 0;
        // The patched bytes, where they fall inside what was read.
        for (int i = 0; i < 4; ++i)
        {
            const auto at = s.patchAt + i - s.position;
            if (s.patchAt >= 0 && at >= 0 && at < got)
                static_cast<unsigned char*> (into)[at] = s.patch[i];
        }
        s.position += got;
        return got;
    }
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
};

namespace
{
std::uint32_t u32le (const unsigned char* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint32_t u32be (const unsigned char* p) { return (std::uint32_t) p[3] | ((std::uint32_t) p[2] << 8) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[0] << 24); }
std::uint64_t u64le (const unsigned char* p) { return (std::uint64_t) u32le (p) | ((std::uint64_t) u32le (p + 4) << 32); }

bool readAt (int fd, std::int64_t at, void* into, size_t count)
{
    return ::pread (fd, into, count, at) == (ssize_t) count;
}

/** What a WAV or AIFF header claims, which the library reads but does not tell: the frames it
    says it holds, and where a data size of 0 sits with audio after it. */
struct Claim
{
    std::int64_t frames = -1;       // AIFF: the frames it says it holds; -1: it says nothing we read
    std::int64_t dataBytes = -1;    // WAV: the bytes of audio it says it holds
    std::int64_t zeroSizeAt = -1;   // the data chunk's size field, when it says 0 of what follows
    std::int64_t following = 0;     // the bytes after that data chunk's header
};

Claim readClaim (int fd, std::int64_t fileSize)
{
    Claim claim;
    unsigned char head[12];
    if (fileSize < 12 || ! readAt (fd, 0, head, 12))
        return claim;
    const bool wav = (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0
                      || std::memcmp (head, "BW64", 4) == 0) && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0
                      && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    std::int64_t ds64Data = -1;
    for (std::int64_t pos = 12; (wav || aiff) && pos + 8 <= fileSize;)
    {
        unsigned char chunk[8];
        if (! readAt (fd, pos, chunk, 8))
            break;
        const std::uint32_t size = wav ? u32le (chunk + 4) : u32be (chunk + 4);
        const auto body = pos + 8;
        unsigned char b[24] {};
        if (wav && std::memcmp (chunk, "ds64", 4) == 0 && readAt (fd, body, b, 24))
            ds64Data = (std::int64_t) std::min<std::uint64_t> (u64le (b + 8), (std::uint64_t) INT64_MAX);
        else if (wav && std::memcmp (chunk, "data", 4) == 0)
        {
            claim.dataBytes = size == 0xffffffffu && ds64Data >= 0 ? ds64Data : (std::int64_t) size;
            if (size == 0 && fileSize > body)
            {
                claim.zeroSizeAt = pos + 4;
                claim.following = fileSize - body;
            }
            break;
        }
        else if (aiff && std::memcmp (chunk, "COMM", 4) == 0 && readAt (fd, body, b, 6))
            claim.frames = (std::int64_t) u32be (b + 2);
        pos = body + (std::int64_t) size + (size & 1);
    }
    return claim;
}

juce::String formatName (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) != 0 || info.name == nullptr)
        return "audio file";
    // "WAV (Microsoft)" is a WAV file; "OGG (OGG Container format)" an Ogg file.
    return juce::String (info.name).upToFirstOccurrenceOf (" (", false, false) + " file";
}

/** The bytes of one sample where every sample takes the same; 0 for packed and compressed ones. */
int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

SampleFormat nearestSamples (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_24:
            return SampleFormat::int24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return SampleFormat::int32;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return SampleFormat::float32;
        default:
            return SampleFormat::int16;
    }
}

/** The library's complaint without its full stop, as the tail of our message. */
juce::String libraryError (SNDFILE* file)
{
    return juce::String (sf_strerror (file)).trim().trimCharactersAtEnd (".");
}

int bitsOf (SampleFormat s) { return s == SampleFormat::int16 ? 16 : s == SampleFormat::int24 ? 24 : 32; }
} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& path, juce::String& why)
{
    auto source = std::make_unique<Source>();
    source->fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (source->fd < 0 || ::fstat (source->fd, &st) != 0)
    {
        why = "cannot be read (" + juce::String (std::strerror (errno)) + ")";
        return nullptr;
    }
    source->size = (std::int64_t) st.st_size;

    const auto claim = readClaim (source->fd, source->size);
    if (claim.zeroSizeAt >= 0)
    {
        // The audio that follows, as the size the header should have had.
        const auto bytes = (std::uint32_t) std::min<std::int64_t> (claim.following, 0xfffffffeLL);
        for (int i = 0; i < 4; ++i)
            source->patch[i] = (unsigned char) (bytes >> (8 * i));
        source->patchAt = claim.zeroSizeAt;
    }

    SF_VIRTUAL_IO io { Source::length, Source::seek, Source::read, Source::write, Source::tell };
    SF_INFO info {};
    auto* file = sf_open_virtual (&io, SFM_READ, &info, source.get());
    if (file == nullptr)
    {
        const auto reason = libraryError (nullptr);
        why = reason.containsIgnoreCase ("not recognised")
                  ? juce::String ("not an audio file this tool reads (") + reason + ")"
                  : "cannot be read as audio (" + reason + ")";
        return nullptr;
    }

    std::unique_ptr<AudioFileReader> reader (new AudioFileReader());
    reader->source = std::move (source);
    reader->file = file;
    auto& d = reader->details;
    d.format = formatName (info.format);
    d.channels = info.channels;
    d.rate = (double) info.samplerate;
    d.frames = std::max<std::int64_t> (0, (std::int64_t) info.frames);
    const int frameBytes = bytesPerSample (info.format) * std::max (0, info.channels);
    const auto claimed = claim.dataBytes >= 0 ? (frameBytes > 0 ? claim.dataBytes / frameBytes : -1) : claim.frames;
    d.claimedFrames = std::max (d.frames, claimed);
    d.lengthRecovered = claim.zeroSizeAt >= 0 && d.frames > 0;
    d.samples = nearestSamples (info.format);
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return reader;
}

AudioFileReader::~AudioFileReader()
{
    if (file != nullptr)
        sf_close (static_cast<SNDFILE*> (file));
}

int AudioFileReader::read (float* const* destination, int count)
{
    const int channels = details.channels;
    if (count <= 0 || channels <= 0)
        return 0;
    if (count > interleavedFrames)
    {
        interleaved.realloc ((size_t) count * (size_t) channels);
        interleavedFrames = count;
    }
    // A file cut short while it is read ends there: the library answers fewer frames.
    const auto got = (int) std::max<sf_count_t> (0, sf_readf_float (static_cast<SNDFILE*> (file), interleaved.get(), count));
    for (int i = 0; i < got; ++i)
        for (int ch = 0; ch < channels; ++ch)
            destination[ch][i] = interleaved[(size_t) i * (size_t) channels + (size_t) ch];
    return got;
}

// ------------------------------------------------------------------------------------------

std::optional<Container> containerFor (const juce::String& name)
{
    if (name.endsWithIgnoreCase (".wav"))
        return Container::wav;
    if (name.endsWithIgnoreCase (".aif") || name.endsWithIgnoreCase (".aiff"))
        return Container::aiff;
    if (name.endsWithIgnoreCase (".flac"))
        return Container::flac;
    return std::nullopt;
}

bool holds (Container container, SampleFormat samples)
{
    return container != Container::flac || samples == SampleFormat::int16 || samples == SampleFormat::int24;
}

namespace
{
constexpr std::int64_t headerRoom = 4096; // every header the library writes here fits in it

std::int64_t dataBytes (const OutputFormat& f, std::int64_t frames)
{
    return frames * f.channels * (bitsOf (f.samples) / 8);
}

int libraryFormat (const OutputFormat& f, std::int64_t frames)
{
    int subtype = f.samples == SampleFormat::int16   ? SF_FORMAT_PCM_16
                : f.samples == SampleFormat::int24   ? SF_FORMAT_PCM_24
                : f.samples == SampleFormat::int32   ? SF_FORMAT_PCM_32
                                                     : SF_FORMAT_FLOAT;
    switch (f.container)
    {
        case Container::aiff: return SF_FORMAT_AIFF | subtype;
        case Container::flac: return SF_FORMAT_FLAC | subtype;
        case Container::wav:
            break;
    }
    return (dataBytes (f, frames) + headerRoom > 0xffffffffLL ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype;
}
} // namespace

std::int64_t expectedFileBytes (const OutputFormat& format, std::int64_t frames)
{
    // FLAC is counted as the samples uncompressed: it never needs much more, and noise can need that.
    const auto data = dataBytes (format, frames);
    return headerRoom + (format.container == Container::flac ? data + data / 64 : data);
}

AudioFileWriter::AudioFileWriter (const juce::File& path, const OutputFormat& f, std::int64_t frames)
    : format (f)
{
    SF_INFO info {};
    info.samplerate = (int) std::lround (f.rate);
    info.channels = f.channels;
    info.format = libraryFormat (f, frames);
    auto* out = sf_open (path.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
    {
        why = libraryError (nullptr);
        return;
    }
    // No PEAK chunk: it carries the time of writing, and a render is the same file every time.
    sf_command (out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    file = out;
}

AudioFileWriter::~AudioFileWriter()
{
    if (file != nullptr)
        sf_close (static_cast<SNDFILE*> (file));
}

bool AudioFileWriter::write (const float* const* channels, int offset, int count)
{
    if (file == nullptr || count <= 0)
        return file != nullptr;
    const int n = format.channels;
    if (count > capacity)
    {
        floats.realloc ((size_t) count * (size_t) n);
        ints.realloc ((size_t) count * (size_t) n);
        capacity = count;
    }
    auto* out = static_cast<SNDFILE*> (file);
    sf_count_t written = 0;
    if (format.samples == SampleFormat::float32)
    {
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < n; ++ch)
                floats[(size_t) i * (size_t) n + (size_t) ch] = channels[ch][offset + i];
        written = sf_writef_float (out, floats.get(), count);
    }
    else
    {
        // Rounded at the file's own depth, then handed over left-justified in 32 bits, which
        // the library shifts down without rounding again.
        const int bits = bitsOf (format.samples);
        const double scale = std::ldexp (1.0, bits - 1);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < n; ++ch)
            {
                const double v = std::round (juce::jlimit (-1.0, 1.0, (double) channels[ch][offset + i]) * scale);
                const auto q = (std::int64_t) juce::jlimit (-scale, scale - 1.0, v);
                ints[(size_t) i * (size_t) n + (size_t) ch] = (int) (std::uint32_t) ((std::uint64_t) q << (32 - bits));
            }
        written = sf_writef_int (out, ints.get(), count);
    }
    if (written != count)
    {
        why = libraryError (out);
        return false;
    }
    return true;
}

bool AudioFileWriter::finish()
{
    if (file == nullptr)
        return false;
    auto* out = static_cast<SNDFILE*> (file);
    file = nullptr;
    sf_write_sync (out);
    const bool ok = sf_error (out) == SF_ERR_NO_ERROR;
    if (! ok)
        why = libraryError (out);
    return sf_close (out) == 0 && ok;
}

} // namespace lw::render
