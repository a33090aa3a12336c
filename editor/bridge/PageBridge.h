#pragma once

#include "WebViewOptions.h"

#include <memory>

namespace pelk
{

/** The page's way to the native side: a loopback HTTP server at
    http://127.0.0.1:PORT/TOKEN/ (a port the OS picks, 128 random bits as the token) that
    serves the resource provider's answers and the front-end library's preamble, streams
    events to connected pages and hands the pages' messages to the native functions, event
    listeners and relays.

    The server's threads do I/O only: every native function, listener and the resource
    provider run on the message thread, a page's messages strictly in the order it sent them.
    Construct and destroy on the message thread; the destructor stops and joins the server's
    threads before anything the options refer to may go. */
class PageBridge
{
public:
    explicit PageBridge (const WebViewOptions& options);
    ~PageBridge();

    /** "http://127.0.0.1:PORT/TOKEN/", or empty when no port could be had. Any thread.
        The address is a secret: do not log or show it. */
    juce::String getResourceProviderRoot() const;

    /** Sends an event to every page whose event stream is open, while the browser is shown;
        nothing is kept for pages that connect later. Message thread. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** The web view says whether it is on screen. Message thread. */
    void setBrowserVisible (bool visible) { browserVisible = visible; }

private:
    struct Server;

    void handleMessages (const std::string& session);
    void handleMessage (const std::string& session, const juce::var& message);
    void invokeNativeFunction (const std::string& session, const juce::var& call);

    WebViewOptions options;
    bool browserVisible = true;
    std::unique_ptr<Server> server;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageBridge)
    JUCE_DECLARE_NON_COPYABLE (PageBridge)
};

} // namespace pelk
