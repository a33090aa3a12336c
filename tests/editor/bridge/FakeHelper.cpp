/*
 * Plays the helper's end of the channel for tests. The reader thread decodes what the editor sends
 * and appends it to received under the mutex, while the test's thread writes frames straight to
 * the socket. The queries build on each other: frames copies the list, framesOf filters it by
 * kind, events parses the backend events, and eventsWithId picks among those. call and request
 * send a frame with a fresh id, then run the message loop until an answer with that id shows up.
 */
#include "FakeHelper.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace pelk::test
{

// done() is called repeatedly and once more after the deadline, so a condition met in the last
// slice still counts.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // runDispatchLoopUntil returns false once the loop has been told to quit. The sleep then keeps
    // this from spinning.
    while (! done() && juce::Time::getMillisecondCounterHiRes() < deadline)
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (10))
            juce::Thread::sleep (10);

    return done();
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

FakeHelper::FakeHelper (bool announceWindow)
{
    int pair[2];

    // SOCK_CLOEXEC keeps the descriptors out of programs started during a test, where an inherited
    // copy would hold the connection open.
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0)
    {
        editorFd = pair[0];
        helperFd = pair[1];
    }

    // The thread starts after helperFd is set, because collect reads from it.
    reader = std::thread ([this] { collect(); });

    if (announceWindow)
        send (channel::Kind::window, { channel::numberField (1234) });
}

FakeHelper::~FakeHelper()
{
    hangUp();
}

// A second call returns at once, so a test may hang up itself before the destructor does.
void FakeHelper::hangUp()
{
    if (helperFd < 0)
        return;

    // Wakes the reader's blocking read.
    shutdown (helperFd, SHUT_RDWR);
    // The thread must have finished before the close, or it could read from a descriptor number
    // that has been given to something else.
    reader.join();
    close (std::exchange (helperFd, -1));
}

void FakeHelper::collect()
{
    channel::FrameDecoder decoder;
    char buffer[64 * 1024];

    for (ssize_t got; (got = read (helperFd, buffer, sizeof (buffer))) > 0;)
    {
        decoder.feed (buffer, (size_t) got);

        for (channel::Frame frame; decoder.next (frame) == channel::FrameDecoder::Result::frame;)
        {
            // The answer goes out before the frame is recorded, so a test that finds the drag in
            // frames() knows it has been answered. It repeats the drag's first field, which has to
            // be read before the frame is moved away.
            if (frame.kind == channel::Kind::drag && dragAnswer >= 0)
                send (channel::Kind::dragResult, { frame.fields[0], channel::numberField ((std::uint32_t) dragAnswer.load()) });

            const std::scoped_lock lock (mutex);
            received.push_back (std::move (frame));
        }
    }

    // hangUp ends the loop too, so closed becomes true whichever side ended the connection.
    const std::scoped_lock lock (mutex);
    closed = true;
}

// A socket may take only part of the bytes, so sending goes on from where it stopped. An error
// drops the rest silently, and MSG_NOSIGNAL turns a closed peer into such an error instead of a
// SIGPIPE.
void FakeHelper::sendBytes (const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();)
    {
        const auto written = ::send (helperFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

        if (written <= 0)
            return;

        sent += (size_t) written;
    }
}

void FakeHelper::send (channel::Kind kind, const std::vector<std::string>& fields)
{
    sendBytes (channel::encode (kind, fields));
}

void FakeHelper::postMessage (const juce::String& eventId, const juce::var& payload)
{
    postMessageAs (generation(), eventId, payload);
}

void FakeHelper::postMessageAs (std::uint32_t pageGeneration, const juce::String& eventId, const juce::var& payload)
{
    // The juce::var made from it below counts references and frees the object.
    auto* message = new juce::DynamicObject();
    message->setProperty ("eventId", eventId);
    message->setProperty ("payload", payload);
    send (channel::Kind::pageMessage, { channel::numberField (pageGeneration),
                                        juce::JSON::toString (juce::var (message), true).toStdString() });
}

// Without an answer before the timeout the test is marked as failed, but it carries on with a void
// result.
juce::var FakeHelper::call (const juce::String& name, const juce::Array<juce::var>& params)
{
    const auto id = nextResultId++;
    auto* invoke = new juce::DynamicObject();
    invoke->setProperty ("name", name);
    invoke->setProperty ("params", params);
    invoke->setProperty ("resultId", id);
    postMessage ("__juce__invoke", juce::var (invoke));

    juce::var result;
    const auto answered = pumpUntil ([&]
    {
        for (const auto& event : eventsWithId ("__juce__complete"))
            if ((int) event.payload["promiseId"] == id)
                return (result = event.payload["result"], true);
        return false;
    });

    if (! answered)
        ADD_FAILURE_AT (__FILE__, __LINE__);

    return result;
}

// A timeout records no failure here, unlike in call: the caller has to check the status.
FakeHelper::Answer FakeHelper::request (const std::string& path)
{
    const auto id = nextRequest++;
    send (channel::Kind::resourceRequest, { channel::numberField (id), path });

    Answer answer;
    pumpUntil ([&]
    {
        for (const auto& frame : framesOf (channel::Kind::resourceAnswer))
            if (frame.number (0) == id)
                return (answer = { (int) *frame.number (1), frame.text (2), frame.text (3) }, true);
        return false;
    });
    return answer;
}

std::vector<channel::Frame> FakeHelper::frames()
{
    const std::scoped_lock lock (mutex);
    return received;
}

std::vector<channel::Frame> FakeHelper::framesOf (channel::Kind kind)
{
    std::vector<channel::Frame> matching;

    // frames() returns a copy, so moving out of it leaves received whole for later queries.
    for (auto& frame : frames())
        if (frame.kind == kind)
            matching.push_back (std::move (frame));

    return matching;
}

std::vector<FakeHelper::Event> FakeHelper::events()
{
    std::vector<Event> parsed;

    for (const auto& frame : framesOf (channel::Kind::backendEvent))
        parsed.push_back ({ juce::String::fromUTF8 (frame.text (0).c_str()), juce::JSON::fromString (frame.text (1)) });

    return parsed;
}

std::vector<FakeHelper::Event> FakeHelper::eventsWithId (const juce::String& id)
{
    std::vector<Event> matching;

    for (auto& event : events())
        if (event.id == id)
            matching.push_back (event);

    return matching;
}

// A count and not a flag, so that a test can tell a call answered twice from one answered once.
int FakeHelper::answersTo (int resultId)
{
    int count = 0;

    for (const auto& event : eventsWithId ("__juce__complete"))
        count += (int) event.payload["promiseId"] == resultId ? 1 : 0;

    return count;
}

std::uint32_t FakeHelper::generation()
{
    const auto loads = framesOf (channel::Kind::load);
    return loads.empty() ? 0 : loads.back().number (0).value_or (0);
}

bool FakeHelper::editorClosed()
{
    const std::scoped_lock lock (mutex);
    return closed;
}

} // namespace pelk::test
