#pragma once

#include "JsonText.h"
#include "PageChannel.h"
#include "WebViewOptions.h"

#include <functional>
#include <map>
#include <optional>

namespace pelk
{

/** The page's way to the native side, over the channel to the program that shows the page (our
    web-view helper, or a test's stand-in for it): it answers the page's resource requests from
    the resource provider, hands the page's messages to the native functions, event listeners
    and relays, and sends events and native replies to the page, all strictly in channel order.

    Each load of the page is a generation of its own: messages and replies of a page that has
    been unloaded or replaced are dropped. While the browser is hidden the page is unloaded, and
    it is loaded anew when shown, so that it reads the native state again.

    Message thread only, apart from native completions, which may be called on any thread. */
class PageBridge : private PageChannel::Listener
{
public:
    /** readFd and writeFd: this side of the channel (one descriptor for a socket); the bridge
        owns them from now on. */
    PageBridge (const WebViewOptions& options, int readFd, int writeFd);
    ~PageBridge() override;

    /** A page message's text: far beyond the few hundred bytes the page's calls and relay
        events take. */
    static constexpr json::Limits messageLimits { 1024 * 1024, json::maxDepth };

    /** The address the page is served from; the resource provider gets what follows it. */
    static juce::String getResourceProviderRoot() { return "juce://juce.backend/"; }

    /** Loads url, which must lie under the root, now or as soon as the browser is shown. */
    void goToURL (const juce::String& url);

    /** Sends an event to the page while the browser is shown; nothing is kept for later. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** Hidden: the page is unloaded. Shown again: the last URL is loaded anew. */
    void setBrowserVisible (bool visible);
    bool isBrowserVisible() const { return browserVisible; }

    /** Asks the helper to drag file out of the page, which only works while a mouse button is
        down in the view; done learns whether a drag started (false once the channel closed). */
    void dragFileOut (const juce::File& file, std::function<void (bool started)> done);

    /** Tells the helper where keys typed in the page go while no text field of the page has
        focus (an X window of the host's), and whether one has. */
    void setKeyForwarding (unsigned long hostWindow, bool textInputFocused);

    /** The colour the helper shows where, and until, the page paints, as "#rrggbb". */
    void setBackground (const std::string& colour);

    /** Loads the page again as a new generation, if it is shown; replies still owed to the page
        that was there are dropped. */
    void reload();

    /** Talks to a new helper from now on (the old one has gone), over readFd and writeFd as at
        construction. The new helper gets the background and the key forwarding last set, and
        the page if it is shown. */
    void reconnect (int readFd, int writeFd);

    /** False once the helper has gone or was cut off. */
    bool isConnected() const { return channel->isOpen(); }

    /** Whether the page of the current load has sent anything yet. */
    bool hasPageSpoken() const { return pageSpoke; }

    /** The helper's window, once it has told it: its X window id. */
    std::function<void (unsigned long windowId)> onWindow;

    /** The channel closed: the helper ended, or was cut off for breaking the protocol. */
    std::function<void()> onClosed;

    /** The helper's web process ended: the page is gone until reload(). */
    std::function<void (channel::WebProcessEnd why)> onPageStopped;

    /** The page of a load sent its first message: its script runs. */
    std::function<void()> onPageStarted;

private:
    class CallAnswer;

    void frameReceived (const channel::Frame& frame) override;
    void channelClosed() override;

    void load();
    void answerResourceRequest (const channel::Frame& frame);
    void handlePageMessage (const channel::Frame& frame);
    void handleMessage (const juce::var& message);
    void refuseMessage (const juce::var& message);
    void invokeNativeFunction (const juce::var& call);
    void finishDrag (const channel::Frame& frame);
    void sendEvent (const juce::String& eventId, const juce::var& payload);
    void pageStopped (const channel::Frame& frame);
    void failDrags();

    WebViewOptions options;
    const std::string initialisationJson;
    juce::String url;
    bool browserVisible = true;
    bool windowKnown = false;
    bool pageSpoke = false;
    std::string background;
    std::optional<std::pair<unsigned long, bool>> keyForwarding;
    std::uint32_t generation = 0;
    std::uint32_t nextDragId = 0;
    std::map<std::uint32_t, std::function<void (bool)>> drags;
    std::optional<PageChannel> channel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageBridge)
    JUCE_DECLARE_NON_COPYABLE (PageBridge)
};

} // namespace pelk
