/*
 * Carries frames between the message thread and a helper behind one or two descriptors. A thread
 * polls them: it writes out the bytes send has queued and decodes what it reads into an inbox,
 * which the message thread empties through the async update. One mutex guards both queues, the
 * inbox's byte count and the stop flag, and an eventfd interrupts the poll when one of them needs
 * attention. However the loop ends, finish closes the descriptors and triggers the update that
 * reports the closing, unless the destructor cancels it.
 */
#include "PageChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>

namespace pelk
{
namespace
{
    // Frames read but not yet taken by the message thread; reading pauses beyond this.
    constexpr size_t maxInboxFrames = 4096;
    constexpr size_t maxInboxBytes = 2 * channel::maxBodyBytes;

    // One delivery runs at most this long before it lets other messages of the loop through.
    constexpr auto deliveryBudget = std::chrono::milliseconds (5);

    // Two fields of 3 and 5 bytes count as 1 + 2 * lengthBytes + 8. The same sum is added on
    // arrival and taken off on delivery, so it may depend on nothing but the fields.
    size_t sizeOf (const channel::Frame& frame)
    {
        size_t size = 1;

        for (const auto& field : frame.fields)
            size += channel::lengthBytes + field.size();

        return size;
    }

    void makeNonBlocking (int fd)
    {
        if (fd >= 0)
            fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    }
} // namespace

PageChannel::PageChannel (int r, int w, Listener& l)
    : listener (l), readFd (r), writeFd (w), wakeFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    makeNonBlocking (readFd);
    makeNonBlocking (writeFd);

    // No thread exists yet, so finish runs right here; the listener still hears of it later, from
    // the async update, and not inside its own call to the constructor.
    if (readFd < 0 || writeFd < 0 || wakeFd < 0)
    {
        finish();
        return;
    }

    thread = std::thread ([this] { run(); });
}

PageChannel::~PageChannel()
{
    {
        const std::scoped_lock lock (mutex);
        stopping = true;
    }

    // The poll has no timeout: without this the join could wait for as long as the helper stays
    // silent.
    wake();

    if (thread.joinable())
        thread.join();

    // Closed only after the join, because the thread polls it to the end and finish leaves it
    // open.
    if (wakeFd >= 0)
        ::close (wakeFd);

    cancelPendingUpdate();
}

bool PageChannel::send (channel::Kind kind, const std::vector<std::string>& fields)
{
    if (closed)
        return false;

    const auto frame = channel::encode (kind, fields);

    if (frame.empty())
        return false;

    {
        const std::scoped_lock lock (mutex);
        outgoing += frame;
    }

    wake();
    return true;
}

void PageChannel::close()
{
    {
        const std::scoped_lock lock (mutex);
        stopping = true;
        inbox.clear();
        inboxBytes = 0;
    }

    closed = true;
    wake();
    triggerAsyncUpdate();
}

void PageChannel::wake()
{
    if (wakeFd >= 0)
    {
        // Wakes add up in the eventfd's counter, so several before the next poll cost one pass of
        // the loop.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
    }
}

void PageChannel::run()
{
    channel::OutgoingBytes out;
    const auto sameFd = readFd == writeFd;

    for (;;)
    {
        bool inboxFull = false;
        {
            const std::scoped_lock lock (mutex);

            if (stopping)
                break;

            // Taken under the lock but written after it is released, so send does not wait for a
            // slow write.
            out.append (outgoing);
            outgoing.clear();
            inboxFull = inbox.size() >= maxInboxFrames || inboxBytes >= maxInboxBytes;
        }

        if (! out.empty() && out.flushTo (writeFd) == channel::OutgoingBytes::Flush::failed)
            break;

        // A helper that stopped reading is not waited for without end.
        if (out.size() > maxQueuedBytes)
            break;

        std::array<pollfd, 3> fds {};
        fds[0] = { wakeFd, POLLIN, 0 };
        fds[1] = { readFd, (short) (inboxFull ? 0 : POLLIN), 0 };
        fds[2] = { writeFd, (short) (out.empty() ? 0 : POLLOUT), 0 };

        // With one socket the write interest moves into the read entry, and only two entries are
        // polled. The third keeps zero revents, so the check for a lost reader below does not
        // apply.
        if (sameFd)
            fds[1].events |= std::exchange (fds[2].events, 0);

        if (poll (fds.data(), sameFd ? 2 : 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        if (fds[0].revents != 0)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = read (wakeFd, &count, sizeof (count));
        }

        // A hang-up also leads to a read, so bytes still in the pipe are decoded before end of
        // file ends the loop.
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ! inboxFull && ! readAvailable())
            break;

        // A separate output whose reader has gone (poll reports that even when not asked).
        if ((fds[2].revents & (POLLHUP | POLLERR)) != 0)
            break;
    }

    finish();
}

bool PageChannel::readAvailable()
{
    const auto got = read (readFd, readBuffer.data(), readBuffer.size());

    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

    if (got == 0)
        return false;

    decoder.feed (readBuffer.data(), (size_t) got);
    bool any = false;

    // One read may complete several frames or none; the loop runs until the decoder asks for more
    // bytes.
    for (channel::Frame frame;;)
    {
        const auto status = decoder.next (frame);

        if (status == channel::FrameDecoder::Result::garbage)
            return false;

        if (status == channel::FrameDecoder::Result::needMore)
            break;

        const std::scoped_lock lock (mutex);
        inboxBytes += sizeOf (frame);
        inbox.push_back (std::move (frame));
        any = true;
    }

    if (any)
        triggerAsyncUpdate();

    return true;
}

void PageChannel::finish()
{
    if (readFd >= 0)
        ::close (readFd);

    if (writeFd >= 0 && writeFd != readFd)
        ::close (writeFd);

    {
        const std::scoped_lock lock (mutex);
        inbox.clear();
        inboxBytes = 0;
        outgoing.clear();
    }

    closed = true;
    triggerAsyncUpdate();
}

void PageChannel::handleAsyncUpdate()
{
    const auto start = std::chrono::steady_clock::now();

    for (;;)
    {
        channel::Frame frame;
        bool wasFull = false;
        {
            const std::scoped_lock lock (mutex);

            if (stopping || closed || inbox.empty())
                break;

            wasFull = inbox.size() >= maxInboxFrames || inboxBytes >= maxInboxBytes;
            frame = std::move (inbox.front());
            inbox.pop_front();
            inboxBytes -= sizeOf (frame);
        }

        // While the inbox was full the thread polled without POLLIN, so it has to be woken to read
        // again. With 4096 frames waiting, the first one taken wakes it; the next finds 4095 and,
        // if the bytes are below their limit too, does not.
        if (wasFull)
            wake();

        listener.frameReceived (frame);

        // Checked after a delivery, so each update that finds a frame delivers at least one. The
        // rest stays queued in order for the update triggered here.
        if (std::chrono::steady_clock::now() - start > deliveryBudget)
        {
            triggerAsyncUpdate();
            return;
        }
    }

    // Both close and finish trigger an update; the exchange lets only the first one that sees the
    // channel closed report it.
    if (closed && ! std::exchange (closeReported, true))
        listener.channelClosed();
}

} // namespace pelk
