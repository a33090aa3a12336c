#pragma once

#include "ChannelFrames.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace pelk::test
{

/** Runs the message loop until done() holds or timeoutMs have passed. Once a test has stopped
    the loop, it waits all the same, without running it. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000);

/** Runs the message loop for a while, for work that must not arrive. */
void pumpFor (int milliseconds);

/** The web-view helper as the editor side sees it, in-process: the other end of a socket pair,
    spoken to with the channel's frames from the test, with a page in it whose generation follows
    the editor's loads. A thread collects what the editor sends while the calling (message)
    thread keeps the message loop going. */
class FakeHelper
{
public:
    /** announceWindow: send the window frame (id 1234) first, as the real helper does. */
    explicit FakeHelper (bool announceWindow = true);
    ~FakeHelper();

    /** The editor's end; whoever takes it owns it. */
    int editorEnd() const { return editorFd; }

    void send (channel::Kind kind, const std::vector<std::string>& fields);
    void sendBytes (const std::string& bytes);

    /** Posts {eventId, payload} as the page loaded last (or an explicit generation) would. */
    void postMessage (const juce::String& eventId, const juce::var& payload);
    void postMessageAs (std::uint32_t generation, const juce::String& eventId, const juce::var& payload);

    /** Calls a native function as the page's library does, and waits for its answer. */
    juce::var call (const juce::String& name, const juce::Array<juce::var>& params = {});
    int nextResultId = 0;

    struct Answer
    {
        int status = 0;   // 0: none came
        std::string mimeType, body;
    };

    /** From now on every drag the editor asks for is answered at once: started or not. */
    void answerDragsWith (bool started) { dragAnswer = started ? 1 : 0; }

    /** Asks for a resource and waits for the answer. */
    Answer request (const std::string& path);

    /** Everything the editor sent so far, in order. */
    std::vector<channel::Frame> frames();
    std::vector<channel::Frame> framesOf (channel::Kind kind);

    /** Backend events (completions included), as (event id, payload). */
    struct Event
    {
        juce::String id;
        juce::var payload;
    };
    std::vector<Event> events();
    std::vector<Event> eventsWithId (const juce::String& id);

    /** Answers to a call so far. */
    int answersTo (int resultId);

    /** The generation of the last load, 0 before any. */
    std::uint32_t generation();

    /** Closes this end, as a helper that dies does. */
    void hangUp();

    /** Whether the editor's end has closed. */
    bool editorClosed();

private:
    void collect();

    int helperFd = -1, editorFd = -1;
    std::uint32_t nextRequest = 0;

    std::mutex mutex;
    std::vector<channel::Frame> received;
    bool closed = false;
    std::atomic<int> dragAnswer { -1 };
    std::thread reader;
};

} // namespace pelk::test
