#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The framed messages between the editor and its web-view helper, over a socket pair made for
// one helper (or the page host's standard input and output). Plain C++ without JUCE: the
// helper, the editor side and the test tools share it.
//
// A frame is a 4-byte little-endian body length, then the body: one byte naming the kind, then
// the kind's fields, each a 4-byte little-endian length and that many bytes. Numbers travel as
// fields of exactly four bytes, little-endian.
namespace pelk::channel
{

enum class Kind : std::uint8_t
{
    window = 1,        // helper: [X window id]; always the first frame
    resourceRequest,   // helper: [request id, path after the root with its query]
    resourceAnswer,    // editor: [request id, status, MIME type, body]
    pageMessage,       // helper: [page generation, text the page posted]
    backendEvent,      // editor: [event id, payload as JSON text]
    load,              // editor: [page generation, URL, initialisation data as JSON text or empty]
    unload,            // editor: []
    drag,              // editor: [drag id, full path of the file]
    dragResult,        // helper: [drag id, 1 when the drag started, else 0]
    keyForwarding,     // editor: [the editor's X window, 1 while a text field of the page has focus, else 0]
    pageStopped,       // helper: [why, a WebProcessEnd]: the page's web process ended; nothing shows until a load
    background,        // editor: [colour as "#rrggbb"]: what the view shows where, and until, the page paints
};

/** Why the page's web process ended, as the helper reports it. */
enum class WebProcessEnd : std::uint32_t
{
    crashed = 0,
    exceededMemoryLimit,
    terminatedByApi,
};

/** The helper's exit status, by cause; the editor tells an end of its own from one it caused. */
enum class HelperExit : int
{
    channelClosed = 0,   // the editor closed its end: the usual end
    cannotStart = 2,     // no channel, or no X display
    brokenChannel = 3,   // the editor sent garbage or a kind only the helper sends, or stopped reading
    windowGone = 4,      // the plug's window was destroyed or taken from the editor
    editorGone = 5,      // the process that started it ended
    signalled = 6,       // asked to end by SIGTERM, SIGINT or SIGHUP
};

/** The longest body a frame may have; a longer length is garbage, whoever sent it. */
constexpr std::size_t maxBodyBytes = 16 * 1024 * 1024;
constexpr std::size_t lengthBytes = 4;

struct Frame
{
    Kind kind {};
    std::vector<std::string> fields;

    /** Field i as a number; nothing when it is not exactly four bytes. */
    std::optional<std::uint32_t> number (std::size_t i) const;
    const std::string& text (std::size_t i) const { return fields[i]; }
};

/** Four little-endian bytes, as a number field. Pure. */
std::string numberField (std::uint32_t value);

/** The whole frame, length first; empty when its body would exceed maxBodyBytes, so that an
    oversized message is never sent. Pure; allocates. */
std::string encode (Kind kind, const std::vector<std::string>& fields);

/** The number of fields each kind carries; nothing for a byte that names no kind. Pure. */
std::optional<std::size_t> fieldCount (std::uint8_t kind);

/** Collects bytes as they arrive, in pieces of any size, and hands out whole frames. A length
    over maxBodyBytes, an unknown kind, a wrong field count or a field running past its frame is
    garbage: the decoder stops for good, since nothing after it can be trusted. It never holds
    more than one frame's bytes plus the last piece fed. One thread at a time. */
class FrameDecoder
{
public:
    enum class Result
    {
        frame,      // next() filled the frame
        needMore,   // no whole frame yet
        garbage     // the stream is broken; every later call says so too
    };

    void feed (const char* data, std::size_t size);
    void feed (std::string_view bytes) { feed (bytes.data(), bytes.size()); }

    Result next (Frame& frame);

private:
    Result fail();

    std::string buffer;
    std::size_t start = 0;
    bool broken = false;
};

/** Bytes waiting to go out on a non-blocking descriptor, for a writer that must never block.
    One thread at a time. */
class OutgoingBytes
{
public:
    void append (std::string_view bytes) { pending.append (bytes); }
    bool empty() const { return pending.size() == sent; }
    std::size_t size() const { return pending.size() - sent; }

    enum class Flush
    {
        done,         // everything went out
        wouldBlock,   // the peer is not reading fast enough; try again when writable
        failed        // the peer has gone
    };

    /** Writes as much as the descriptor takes without blocking. Never raises SIGPIPE. */
    Flush flushTo (int fd);

private:
    std::string pending;
    std::size_t sent = 0;
};

} // namespace pelk::channel
