#pragma once

#include "PageBridge.h"

#include <httplib.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <thread>

namespace pelk::test
{

/** Runs the message loop until done() holds or about ten seconds have passed. */
bool pumpUntil (const std::function<bool()>& done);

/** Runs the message loop for a while, for work that must not arrive. */
void pumpFor (int milliseconds);

/** A page as the bridge sees it, spoken to over HTTP from the test: its requests run on
    other threads while the calling (message) thread keeps the message loop going. */
class PageClient
{
public:
    explicit PageClient (const PageBridge& bridge);

    /** A page of the bridge at root ("http://127.0.0.1:PORT/TOKEN/"). */
    explicit PageClient (const juce::String& root);
    ~PageClient();

    struct Reply
    {
        int status = 0;   // 0: no answer
        std::string body;
        httplib::Headers headers;
    };

    /** Sends a request with the page's own Host and, for a POST, Origin unless headers
        override them; target is appended to the root path unless it starts with "//". */
    Reply get (const std::string& target, const httplib::Headers& headers = {});
    Reply post (const std::string& target, const std::string& body, const httplib::Headers& headers = {});

    /** Loads the preamble and keeps the session it names. */
    void openSession();

    /** Opens the session's event stream in the background. */
    void connectEvents();

    /** Posts {eventId, payload} as message number seq of the session. */
    Reply postMessage (std::uint64_t seq, const juce::String& eventId, const juce::var& payload);

    /** Events received so far, as (event id, payload). */
    struct Event
    {
        juce::String id;
        juce::var payload;
    };
    std::vector<Event> events();
    std::vector<Event> eventsWithId (const juce::String& id);

    std::string rootPath, origin, host, session;
    int port = 0;

private:
    Reply send (const std::function<httplib::Result (httplib::Client&)>& request);

    std::mutex streamMutex;
    std::string streamText;
    bool streamOpen = false;
    httplib::Client* streamClient = nullptr;
    std::thread streamThread;
};

} // namespace pelk::test
