/*
 * Turns messages into length-prefixed bytes and back, and holds outgoing bytes until a descriptor
 * takes them. Bytes from encode can wait in OutgoingBytes until flushTo says done; received bytes
 * go through feed, then next is called until it says needMore. Both directions share one body
 * limit, and a single bad frame breaks the decoder for good.
 */
#include "ChannelFrames.h"

#include <cerrno>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace pelk::channel
{
namespace
{
    std::uint32_t readNumber (const char* bytes)
    {
        std::uint32_t value = 0;

        // The last byte is the highest, so it goes in first: 2c 01 00 00 gives 0x12c, which is
        // 300. The unsigned cast keeps a byte such as 0xff from sign-extending over the others.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | (std::uint8_t) bytes[i];

        return value;
    }
} // namespace

std::optional<std::uint32_t> Frame::number (std::size_t i) const
{
    if (i >= fields.size() || fields[i].size() != 4)
        return std::nullopt;

    return readNumber (fields[i].data());
}

std::string numberField (std::uint32_t value)
{
    std::string bytes (4, '\0');

    for (auto& b : bytes)
    {
        b = (char) (value & 0xff);
        value >>= 8;
    }

    return bytes;
}

std::optional<std::size_t> fieldCount (std::uint8_t kind)
{
    // Indexed by kind, as numbered in the header.
    static constexpr std::size_t counts[] = { 0, 1, 2, 4, 2, 2, 3, 0, 2, 2, 2, 1, 1 };

    // A kind added to the enum needs its count in the table too, or the decoder takes it for
    // garbage.
    if (kind == 0 || kind >= std::size (counts))
        return std::nullopt;

    return counts[kind];
}

std::string encode (Kind kind, const std::vector<std::string>& fields)
{
    // Starts at 1 for the kind byte: a dragResult with two 4-byte fields has a body of 1 + 2 * (4
    // + 4) = 17 bytes. The number of fields must match fieldCount, or the receiving decoder
    // breaks.
    std::size_t body = 1;

    for (const auto& field : fields)
        body += lengthBytes + field.size();

    if (body > maxBodyBytes)
        return {};

    std::string frame;
    frame.reserve (lengthBytes + body);
    frame += numberField ((std::uint32_t) body);
    frame += (char) kind;

    for (const auto& field : fields)
    {
        frame += numberField ((std::uint32_t) field.size());
        frame += field;
    }

    return frame;
}

//==============================================================================
void FrameDecoder::feed (const char* data, std::size_t size)
{
    if (broken)
        return;

    // What was handed out already goes before the buffer grows.
    if (start > 0)
    {
        buffer.erase (0, start);
        start = 0;
    }

    buffer.append (data, size);
}

FrameDecoder::Result FrameDecoder::fail()
{
    broken = true;
    buffer.clear();
    buffer.shrink_to_fit();
    start = 0;
    return Result::garbage;
}

FrameDecoder::Result FrameDecoder::next (Frame& frame)
{
    if (broken)
        return Result::garbage;

    const auto available = buffer.size() - start;

    if (available < lengthBytes)
        return Result::needMore;

    const auto* head = buffer.data() + start;
    const auto body = (std::size_t) readNumber (head);

    if (body == 0 || body > maxBodyBytes)
        return fail();

    // The kind is checked as soon as it is there, so garbage is cut off without waiting.
    if (available > lengthBytes && ! fieldCount ((std::uint8_t) head[lengthBytes]))
        return fail();

    if (available < lengthBytes + body)
        return Result::needMore;

    const auto kind = (std::uint8_t) head[lengthBytes];
    const auto count = *fieldCount (kind);
    const auto* at = head + lengthBytes + 1;
    const auto* end = head + lengthBytes + body;

    Frame parsed { (Kind) kind, {} };
    parsed.fields.reserve (count);

    for (std::size_t i = 0; i < count; ++i)
    {
        if ((std::size_t) (end - at) < lengthBytes)
            return fail();

        const auto size = (std::size_t) readNumber (at);
        at += lengthBytes;

        // Compared with the bytes left, since at + size could point past the buffer.
        if ((std::size_t) (end - at) < size)
            return fail();

        parsed.fields.emplace_back (at, size);
        at += size;
    }

    if (at != end)
        return fail();

    // Only a whole, valid frame is consumed; after needMore the next call starts at the same
    // length again.
    start += lengthBytes + body;
    frame = std::move (parsed);
    return Result::frame;
}

//==============================================================================
OutgoingBytes::Flush OutgoingBytes::flushTo (int fd)
{
    while (! empty())
    {
        const auto* data = pending.data() + sent;
        const auto size = pending.size() - sent;
        auto written = send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);

        // send works on sockets only; another descriptor, such as a pipe, gets the same bytes
        // through write.
        if (written < 0 && errno == ENOTSOCK)
            written = write (fd, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            // sent keeps its place, so after wouldBlock the next call goes on at the first unsent
            // byte.
            return errno == EAGAIN || errno == EWOULDBLOCK ? Flush::wouldBlock : Flush::failed;
        }

        sent += (std::size_t) written;
    }

    pending.clear();
    sent = 0;
    return Flush::done;
}

} // namespace pelk::channel
