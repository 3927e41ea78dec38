#pragma once

// The messages between the editor and its web-view process, shared by both ends (plain C++,
// no JUCE, no GTK).
//
// A frame is a 9-byte header, then the payload:
//   u32 payload length (little-endian), u8 type, u32 id (little-endian).
// Ids pair each request with its answer (resource requests, script evaluations), so answers
// can never be crossed. A peer that sends an unknown type or a length above the limit is
// broken: the reader stops for good and the connection is dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw::webview
{

enum class FrameType : std::uint8_t
{
    // editor -> web-view process
    configure       = 1,   // fields: user data folder, background "#rrggbb", native integration "1"/"0",
                           //         initialisation data (JSON), display scale, then optionally
                           //         the accessible name and a Content-Security-Policy
    navigate        = 2,   // payload: URL
    evaluate        = 3,   // id, payload: script
    resourceReply   = 4,   // id, fields: MIME type, bytes
    resourceMissing = 5,   // id
    setScale        = 6,   // payload: scale as decimal text
    setHidden       = 7,   // payload: "1" hidden (page unloaded), "0" shown again
    quit            = 8,
    setShown        = 9,   // payload: "1" the editor shows, "0" it does not (the page stops drawing)
    park            = 10,  // the editor closes: unload the page, send nothing more, and wait
                           // (answered by parked) for the next editor's configure
    reportTimes     = 11,  // id: send the times of this start (answered by times)

    // web-view process -> editor
    ready            = 64, // payload: the plug's X window id, decimal
    resourceRequest  = 65, // id, payload: request path
    pageMessage      = 66, // payload: the text the page posted
    evaluationResult = 67, // id, fields: "1" ok / "0" failed, result as JSON (or the error)
    releaseKeyboard  = 68, // the page let go of the keyboard after a pointer action or Escape
    parked           = 69, // the last frame before the next configure
    times            = 70  // id, payload: lines "<what> <microseconds since the epoch>"
};

/** Which way frames travel; a reader accepts only the types meant for its end. */
enum class Direction { toHost, toEditor };

constexpr std::size_t headerSize = 9;
constexpr std::size_t maxPayloadSize = 64u * 1024u * 1024u;

struct Frame
{
    FrameType type;
    std::uint32_t id = 0;
    std::string payload;
};

bool isValidType (std::uint8_t type, Direction direction);

/** The bytes of one frame. The payload must not exceed maxPayloadSize. */
std::string encodeFrame (FrameType type, std::uint32_t id, std::string_view payload);

/** Reassembles frames from a byte stream that arrives in pieces of any size. */
class FrameReader
{
public:
    explicit FrameReader (Direction acceptedDirection) : direction (acceptedDirection) {}

    /** Adds bytes and appends every completed frame to out. Returns false once the stream
        is broken (bad type or oversized length); from then on it accepts nothing. */
    bool feed (const char* data, std::size_t size, std::vector<Frame>& out);

    bool isBroken() const { return broken; }

    /** Whether bytes of an unfinished frame are waiting for the rest. */
    bool hasPartialFrame() const { return ! pending.empty(); }

private:
    Direction direction;
    std::string pending;
    bool broken = false;
};

/** Several byte strings in one payload: each as u32 length (little-endian) then its bytes. */
std::string packFields (const std::vector<std::string_view>& fields);
std::optional<std::vector<std::string>> unpackFields (std::string_view payload);

/** Writes all bytes to a stream socket, without SIGPIPE; false when the peer is gone or the
    write timed out (see SO_SNDTIMEO). */
bool sendAll (int fd, std::string_view bytes);

} // namespace lw::webview
