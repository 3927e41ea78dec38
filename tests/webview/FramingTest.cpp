// The socket framing both ends of the web view use: frames survive any split of the byte
// stream, and a peer that sends nonsense is cut off for good.

#include "webview/LwWebViewProtocol.h"

#include <gtest/gtest.h>

namespace
{

using namespace lw::webview;

std::string patterned (std::size_t size)
{
    std::string s (size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char> ((i * 131 + i / 251) & 0xff);
    return s;
}

// Feeds bytes in pieces of the given size and collects what comes out.
std::vector<Frame> feedInPieces (FrameReader& reader, const std::string& bytes, std::size_t piece)
{
    std::vector<Frame> out;
    for (std::size_t pos = 0; pos < bytes.size(); pos += piece)
        EXPECT_TRUE (reader.feed (bytes.data() + pos, std::min (piece, bytes.size() - pos), out));
    return out;
}

TEST (WebViewFraming, FramesSurviveEverySplitOfTheStream)
{
    // Sizes around the reader's 64 KiB chunks and the socket buffers, and the empty frame.
    const std::size_t sizes[] = { 0, 1, 8, 65535, 65536, 65537, 3 * 65536 + 11, 2 * 1024 * 1024 + 5 };
    const std::size_t pieces[] = { 1, 5, 9, 4096, 65536, 1u << 30 };

    std::string stream;
    std::vector<Frame> sent;
    std::uint32_t id = 0xfffffff0u;   // ids near the top of their range too
    for (auto size : sizes)
    {
        sent.push_back ({ FrameType::resourceRequest, id++, patterned (size) });
        stream += encodeFrame (sent.back().type, sent.back().id, sent.back().payload);
    }

    for (auto piece : pieces)
    {
        if (piece == 1 && stream.size() > 300000)
            continue;   // byte by byte only where it stays quick (the small frames below)

        FrameReader reader (Direction::toEditor);
        const auto got = feedInPieces (reader, stream, piece);
        ASSERT_EQ (got.size(), sent.size()) << "pieces of " << piece;
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].type, sent[i].type);
            EXPECT_EQ (got[i].id, sent[i].id);
            EXPECT_TRUE (got[i].payload == sent[i].payload) << "frame " << i << ", pieces of " << piece;
        }
    }

    // Byte by byte through the small frames.
    FrameReader reader (Direction::toEditor);
    const auto small = encodeFrame (FrameType::pageMessage, 7, "{\"eventId\":\"lw\"}")
                     + encodeFrame (FrameType::ready, 0, "")
                     + encodeFrame (FrameType::evaluationResult, 9, patterned (70000));
    const auto got = feedInPieces (reader, small, 1);
    ASSERT_EQ (got.size(), 3u);
    EXPECT_EQ (got[0].payload, "{\"eventId\":\"lw\"}");
    EXPECT_EQ (got[2].payload.size(), 70000u);
}

TEST (WebViewFraming, HeaderIsLittleEndianLengthTypeAndId)
{
    const auto bytes = encodeFrame (FrameType::evaluate, 0x01020304u, "ab");
    EXPECT_EQ (bytes, std::string ("\x02\x00\x00\x00\x03\x04\x03\x02\x01" "ab", 11));
}

TEST (WebViewFraming, NonsenseBreaksTheStreamForGood)
{
    auto header = [] (std::uint32_t length, std::uint8_t type) {
        std::string h;
        for (int i = 0; i < 4; ++i)
            h.push_back (static_cast<char> ((length >> (8 * i)) & 0xff));
        h.push_back (static_cast<char> (type));
        h.append (4, '\0');
        return h;
    };

    struct Case { const char* what; Direction direction; std::string bytes; };
    const Case cases[] = {
        { "length one above the limit", Direction::toEditor, header (static_cast<std::uint32_t> (maxPayloadSize + 1), 64) },
        { "length 4 GiB - 1",           Direction::toEditor, header (0xffffffffu, 66) },
        { "type 0",                     Direction::toEditor, header (0, 0) },
        { "type between the ranges",    Direction::toEditor, header (0, 20) },
        { "type above the range",       Direction::toEditor, header (0, 71) },
        { "type above the host's range", Direction::toHost,  header (0, 12) },
        { "editor-bound type to host",  Direction::toHost,   header (0, 64) },
        { "host-bound type to editor",  Direction::toEditor, header (0, 3) },
        { "garbage after a good frame", Direction::toEditor, encodeFrame (FrameType::ready, 0, "1") + "\xff\xff\xff\xff\xff\xff\xff\xff\xff" },
    };

    for (auto& c : cases)
    {
        FrameReader reader (c.direction);
        std::vector<Frame> out;
        EXPECT_FALSE (reader.feed (c.bytes.data(), c.bytes.size(), out)) << c.what;
        EXPECT_TRUE (reader.isBroken()) << c.what;

        // Nothing is believed afterwards, not even a well-formed frame.
        const auto good = encodeFrame (FrameType::ready, 0, "12");
        out.clear();
        EXPECT_FALSE (reader.feed (good.data(), good.size(), out)) << c.what;
        EXPECT_TRUE (out.empty()) << c.what;
    }

    // A length at the limit is allowed: the reader waits for the rest.
    FrameReader reader (Direction::toEditor);
    std::vector<Frame> out;
    const auto atLimit = header (static_cast<std::uint32_t> (maxPayloadSize), 66);
    EXPECT_TRUE (reader.feed (atLimit.data(), atLimit.size(), out));
    EXPECT_TRUE (out.empty());
}

TEST (WebViewFraming, FieldsPackAndRejectTruncation)
{
    const std::vector<std::string_view> fields { "", "text/html", std::string_view ("\0\x01\xff", 3), "" };
    const auto packed = packFields (fields);

    const auto back = unpackFields (packed);
    ASSERT_TRUE (back.has_value());
    ASSERT_EQ (back->size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ ((*back)[i], fields[i]);

    EXPECT_TRUE (unpackFields ("").has_value());
    for (std::size_t cut = 1; cut < packed.size(); ++cut)
    {
        if (auto partial = unpackFields (std::string_view (packed).substr (0, packed.size() - cut)))
        {
            EXPECT_LT (partial->size(), fields.size()) << "cut " << cut;   // only whole fields, never a short one
        }
    }

    // A length that runs past the end is refused, not read beyond.
    EXPECT_FALSE (unpackFields (std::string ("\x10\x00\x00\x00" "abc", 7)).has_value());
    EXPECT_FALSE (unpackFields (std::string ("\x01\x00", 2)).has_value());
}

} // namespace
