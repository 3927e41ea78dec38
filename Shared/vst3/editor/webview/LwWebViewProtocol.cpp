/*
 * Turns frames and field lists into bytes and back, and writes bytes to a socket. encodeFrame lays
 * out the header that FrameReader::feed takes apart at the same offsets, so the two must change
 * together. packFields and unpackFields work one level deeper, inside a payload, with the same
 * integer coding. The reader keeps an unfinished tail and a broken flag between calls.
 */
#include "LwWebViewProtocol.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

namespace lw::webview
{

namespace
{
    void putU32 (std::string& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<char> ((v >> (8 * i)) & 0xffu));
    }

    // Needs four readable bytes at p. Going through unsigned char keeps bytes from 0x80 up from
    // sign-extending into the higher ones: 2c 01 00 00 reads as 300.
    std::uint32_t getU32 (const char* p)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t> (static_cast<unsigned char> (p[i])) << (8 * i);
        return v;
    }
}

// The bounds are the first and last types of each direction; a type added beyond them is refused
// until its bound moves.
bool isValidType (std::uint8_t type, Direction direction)
{
    if (direction == Direction::toHost)
        return type >= static_cast<std::uint8_t> (FrameType::configure)
            && type <= static_cast<std::uint8_t> (FrameType::reportTimes);

    return type >= static_cast<std::uint8_t> (FrameType::ready)
        && type <= static_cast<std::uint8_t> (FrameType::times);
}

std::string encodeFrame (FrameType type, std::uint32_t id, std::string_view payload)
{
    std::string out;
    out.reserve (headerSize + payload.size());
    putU32 (out, static_cast<std::uint32_t> (payload.size()));
    out.push_back (static_cast<char> (type));
    putU32 (out, id);
    out.append (payload);
    return out;
}

bool FrameReader::feed (const char* data, std::size_t size, std::vector<Frame>& out)
{
    if (broken)
        return false;

    pending.append (data, size);
    std::size_t pos = 0;

    while (pending.size() - pos >= headerSize)
    {
        const char* header = pending.data() + pos;
        const auto length = getU32 (header);
        const auto type = static_cast<std::uint8_t> (header[4]);

        // Checked before waiting for the payload, so a huge announced length cannot make pending
        // grow towards it. Frames completed earlier in this call stay in out.
        if (length > maxPayloadSize || ! isValidType (type, direction))
        {
            broken = true;
            pending.clear();
            pending.shrink_to_fit();
            return false;
        }

        // The header stays in pending and is read again on the next call. With a 5-byte payload
        // and 12 bytes here, 12 - 9 = 3 is less than 5, so it waits.
        if (pending.size() - pos - headerSize < length)
            break;

        out.push_back ({ static_cast<FrameType> (type), getU32 (header + 5),
                         pending.substr (pos + headerSize, length) });
        pos += headerSize + length;
    }

    pending.erase (0, pos);
    return true;
}

std::string packFields (const std::vector<std::string_view>& fields)
{
    std::string out;
    for (auto f : fields)
    {
        putU32 (out, static_cast<std::uint32_t> (f.size()));
        out.append (f);
    }
    return out;
}

std::optional<std::vector<std::string>> unpackFields (std::string_view payload)
{
    std::vector<std::string> fields;
    std::size_t pos = 0;

    while (pos < payload.size())
    {
        if (payload.size() - pos < 4)
            return std::nullopt;

        const auto length = getU32 (payload.data() + pos);
        pos += 4;

        // pos never passes the size, so the subtraction cannot wrap. An empty payload gives an
        // empty list, not a failure.
        if (payload.size() - pos < length)
            return std::nullopt;

        fields.emplace_back (payload.substr (pos, length));
        pos += length;
    }

    return fields;
}

bool sendAll (int fd, std::string_view bytes)
{
    while (! bytes.empty())
    {
        // send may take only part of the bytes; the loop goes on with the rest.
        const auto n = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);

        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        bytes.remove_prefix (static_cast<std::size_t> (n));
    }

    return true;
}

} // namespace lw::webview
