#pragma once

#include "ChannelFrames.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace pelk
{

/** The editor's end of the channel to the page's helper. A thread of its own only reads whole
    frames, hands them to the message thread and writes the frames queued for the helper; it
    never waits on the message thread. A helper that sends garbage, goes away or stops reading
    while too much waits for it is cut off: the channel closes, and whatever it still had is
    dropped. The descriptors belong to the channel from construction on. */
class PageChannel : private juce::AsyncUpdater
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** A frame from the helper, in the order sent. Message thread. */
        virtual void frameReceived (const channel::Frame& frame) = 0;
        /** Once, when the channel has closed for any reason. Message thread. */
        virtual void channelClosed() = 0;
    };

    /** readFd and writeFd may be one descriptor (a socket). Message thread. */
    PageChannel (int readFd, int writeFd, Listener& listener);

    /** Stops the thread and closes the descriptors; returns at once whatever the helper does.
        Message thread. */
    ~PageChannel() override;

    /** Queues a frame; dropped once closed, or when it exceeds the frame limit, and then false.
        Never blocks. Message thread. */
    bool send (channel::Kind kind, const std::vector<std::string>& fields);

    /** Cuts the helper off: nothing more is read or written. Message thread. */
    void close();

    bool isOpen() const { return ! closed.load(); }

    /** More bytes than this waiting for the helper means it has stopped reading. */
    static constexpr size_t maxQueuedBytes = 2 * channel::maxBodyBytes;

private:
    void handleAsyncUpdate() override;
    void run();
    bool readAvailable();
    void wake();
    void finish();

    Listener& listener;
    const int readFd, writeFd;
    const int wakeFd;

    std::mutex mutex;
    std::string outgoing;            // queued by the message thread
    std::deque<channel::Frame> inbox;   // read, for the message thread
    size_t inboxBytes = 0;
    bool stopping = false;

    // The thread's own.
    channel::FrameDecoder decoder;
    std::array<char, 64 * 1024> readBuffer {};

    std::atomic<bool> closed { false };
    bool closeReported = false;
    std::thread thread;
};

} // namespace pelk
