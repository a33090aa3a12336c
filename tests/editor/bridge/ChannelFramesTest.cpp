/*
 * Checks the channel's framing from both ends: encode and numberField make the bytes, FrameDecoder
 * turns a stream back into frames, and OutgoingBytes writes to a socket that may not take
 * everything at once. A frame is a four-byte length of its body, one byte for the kind, then the
 * fields, each behind a four-byte length of its own. Most decoder tests go through decodeInPieces,
 * which shows that the result does not depend on where the stream is cut. Malformed frames are put
 * together by hand, since encode makes whole ones.
 */
#include "ChannelFrames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelk::channel;

namespace
{

std::string lengthOf (std::uint32_t body)
{
    return numberField (body);
}

/** Every frame the bytes hold, fed in pieces of the given size; the last status. */
std::pair<std::vector<Frame>, FrameDecoder::Result> decodeInPieces (const std::string& bytes, size_t piece)
{
    FrameDecoder decoder;
    std::vector<Frame> frames;
    // An empty stream never enters the loop and so reports needMore.
    auto status = FrameDecoder::Result::needMore;

    // piece must be above zero, or at would never advance.
    for (size_t at = 0; at < bytes.size(); at += piece)
    {
        decoder.feed (bytes.substr (at, piece));

        // One piece can complete several frames, so the decoder is drained before the next feed.
        // The loop ends on needMore or garbage, and that is the status kept.
        for (Frame frame; (status = decoder.next (frame)) == FrameDecoder::Result::frame;)
            frames.push_back (frame);

        if (status == FrameDecoder::Result::garbage)
            break;
    }

    return { frames, status };
}

} // namespace

TEST (ChannelFrames, FramesSurviveAnySplitOfTheStream)
{
    // The explicit length keeps the leading NUL, at which a plain literal would end.
    const std::string binary ("\0\xff\n\x01", 4);
    const auto stream = encode (Kind::window, { numberField (0x1234567) })
                      + encode (Kind::resourceAnswer, { numberField (7), numberField (200), "text/css", binary })
                      + encode (Kind::unload, {})
                      + encode (Kind::pageMessage, { numberField (3), std::string (100000, 'x') })
                      + encode (Kind::load, { numberField (1), "juce://juce.backend/", "" });

    // Pieces of 3 bytes cut through a frame's length, 4 take exactly the length, and 5 take the
    // kind along with it. 4096 spreads the long message over many feeds, and the last size
    // delivers all five frames in one.
    for (const size_t piece : { (size_t) 1, (size_t) 3, (size_t) 4, (size_t) 5, (size_t) 4096, stream.size() })
    {
        SCOPED_TRACE (piece);
        const auto [frames, status] = decodeInPieces (stream, piece);

        EXPECT_EQ (status, FrameDecoder::Result::needMore);
        ASSERT_EQ (frames.size(), 5u);
        EXPECT_EQ (frames[0].kind, Kind::window);
        EXPECT_EQ (frames[0].number (0), 0x1234567u);
        EXPECT_EQ (frames[1].text (2), "text/css");
        EXPECT_EQ (frames[1].text (3), binary);
        EXPECT_EQ (frames[2].kind, Kind::unload);
        EXPECT_TRUE (frames[2].fields.empty());
        EXPECT_EQ (frames[3].text (1).size(), 100000u);
        EXPECT_EQ (frames[4].text (2), "");
    }
}

TEST (ChannelFrames, NumbersAreFourLittleEndianBytes)
{
    EXPECT_EQ (numberField (0x01020304), std::string ("\x04\x03\x02\x01", 4));

    const Frame frame { Kind::dragResult, { numberField (0xffffffff), "abc", "" } };
    EXPECT_EQ (frame.number (0), 0xffffffffu);
    EXPECT_EQ (frame.number (1), std::nullopt) << "three bytes";
    EXPECT_EQ (frame.number (2), std::nullopt) << "empty";
    EXPECT_EQ (frame.number (9), std::nullopt) << "no such field";
}

// In "a field running past its frame" the body has 7 bytes: the kind, a field length of 5, and
// only "ab" to fill it. In the last case "GET " reads as the little-endian length 0x20544547,
// about 542 million, and is refused as a length.
TEST (ChannelFrames, GarbageBreaksTheStreamForGood)
{
    const auto good = encode (Kind::unload, {});
    const auto field = [] (const std::string& bytes) { return numberField ((std::uint32_t) bytes.size()) + bytes; };

    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "a length over the limit", lengthOf ((std::uint32_t) maxBodyBytes + 1) },
        { "the largest length", lengthOf (0xffffffff) },
        { "an empty body", lengthOf (0) },
        { "kind 0", lengthOf (1) + '\0' },
        { "an unknown kind", lengthOf (1) + '\x63' },
        { "a missing field", lengthOf (1) + (char) Kind::window },
        { "a field running past its frame", lengthOf (1 + 4 + 2) + (char) Kind::window + numberField (5) + "ab" },
        { "bytes left after the fields", lengthOf (1 + 8 + 1) + (char) Kind::window + field ("abcd") + "z" },
        { "text instead of a frame", "GET / HTTP/1.1\r\nHost: x\r\n\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [frames, status] = decodeInPieces (good + c.bytes + good, 1);

        EXPECT_EQ (status, FrameDecoder::Result::garbage);
        EXPECT_EQ (frames.size(), 1u) << "the frame before the garbage, none after";
    }
}

// Only the four length bytes are fed, so the decoder must not wait for the body. The valid frame
// fed afterwards shows that the same decoder does not recover, which decodeInPieces cannot show
// because it stops at the first garbage.
TEST (ChannelFrames, AnOversizedLengthIsRefusedBeforeItsBodyArrives)
{
    FrameDecoder decoder;
    decoder.feed (lengthOf ((std::uint32_t) maxBodyBytes + 1));

    Frame frame;
    EXPECT_EQ (decoder.next (frame), FrameDecoder::Result::garbage);

    decoder.feed (encode (Kind::unload, {}));
    EXPECT_EQ (decoder.next (frame), FrameDecoder::Result::garbage);
}

TEST (ChannelFrames, AFrameAtTheLimitPassesAndOneOverIsNeverMade)
{
    // The body holds 1 byte for the kind, 4 for the length of the empty first field and 4 for that
    // of the second, which leaves maxBodyBytes - 9 for the text. With one character more, encode
    // returns an empty string instead of a frame.
    const auto fieldRoom = maxBodyBytes - 1 - lengthBytes;
    const auto largest = encode (Kind::pageMessage, { std::string(), std::string (fieldRoom - lengthBytes, 'a') });
    ASSERT_EQ (largest.size(), lengthBytes + maxBodyBytes);

    const auto [frames, status] = decodeInPieces (largest, 1 << 20);
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (status, FrameDecoder::Result::needMore);

    EXPECT_TRUE (encode (Kind::pageMessage, { std::string(), std::string (fieldRoom - lengthBytes + 1, 'a') }).empty());
}

TEST (ChannelFrames, RandomBytesNeverCrashAndAreMostlyGarbage)
{
    // A fixed seed repeats the same bytes on each run with the same C library.
    std::srand (7);
    int garbage = 0;

    for (int run = 0; run < 2000; ++run)
    {
        std::string bytes ((size_t) (std::rand() % 64), '\0');
        for (auto& b : bytes)
            b = (char) std::rand();

        // A plausible small length keeps the decoder past the first check now and then.
        if (run % 2 == 0)
            bytes = lengthOf ((std::uint32_t) (std::rand() % 40)) + bytes;

        garbage += decodeInPieces (bytes, 1 + (size_t) (run % 7)).second == FrameDecoder::Result::garbage;
    }

    EXPECT_GT (garbage, 1000);
}

TEST (ChannelFrames, OutgoingBytesGoOutInPiecesWhenThePeerReadsSlowly)
{
    int pair[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl (pair[0], F_SETFL, O_NONBLOCK);

    OutgoingBytes out;
    const std::string big (8 * 1024 * 1024, 'q');
    out.append (big);

    EXPECT_EQ (out.flushTo (pair[0]), OutgoingBytes::Flush::wouldBlock) << "more than the socket buffer holds";
    EXPECT_GT (out.size(), 0u);
    EXPECT_LT (out.size(), big.size());

    std::string received;
    char buffer[65536];

    // The reading end blocks, but each read makes room that flushTo fills again, so there are
    // bytes to read until all have arrived.
    while (received.size() < big.size())
    {
        const auto got = read (pair[1], buffer, sizeof (buffer));
        ASSERT_GT (got, 0);
        received.append (buffer, (size_t) got);
        out.flushTo (pair[0]);
    }

    EXPECT_TRUE (out.empty());
    EXPECT_EQ (received, big);

    close (pair[1]);
    out.append ("x");
    EXPECT_EQ (out.flushTo (pair[0]), OutgoingBytes::Flush::failed) << "the peer has gone, and no SIGPIPE";
    close (pair[0]);
}
