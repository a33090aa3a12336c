/*
 * Carries traffic between the page and the native options over one PageChannel. frameReceived
 * sorts incoming frames: resource requests are answered on the spot, page messages are parsed and
 * go to a native function or to listeners, and drag results go to the callback stored under their
 * id. A native function's reply travels back through a CallAnswer. generation ties these together:
 * loading, hiding, reconnecting and a stopped page raise it, and messages or replies with an older
 * number are dropped.
 */
#include "PageBridge.h"

#include "InitialisationData.h"

#include <atomic>

namespace pelk
{
namespace
{
    using channel::Kind;

    std::string toJson (const juce::var& value)
    {
        // The page parses every payload as JSON, which has no undefined.
        return juce::JSON::toString (value.isUndefined() ? juce::var() : value, true).toStdString();
    }

    std::string bytesOf (const juce::String& text)
    {
        return text.toStdString();
    }

    juce::String textOf (const std::string& bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
} // namespace

/** Replies of a native call: the first goes to the page that called, if it is still the page
    shown; later ones are ignored, and a call whose completion is dropped unanswered is
    answered with null. Called on any thread; the reply is sent from the message thread. */
class PageBridge::CallAnswer
{
public:
    CallAnswer (PageBridge& bridge, std::uint32_t pageGeneration, juce::var id)
        : owner (&bridge), generation (pageGeneration), resultId (std::move (id))
    {
    }

    // Does nothing if a reply was given. Otherwise it runs when the last copy of the completion
    // goes, and replies null.
    ~CallAnswer() { answer ({}); }

    void answer (const juce::var& result)
    {
        // The exchange is atomic, so of two threads answering at once just one goes on.
        if (answered.exchange (true))
            return;

        auto* reply = new juce::DynamicObject();
        reply->setProperty ("promiseId", resultId);
        reply->setProperty ("result", result.isUndefined() ? juce::var() : result);

        // The lambda takes copies and not this, because the answer may be in its destructor and
        // gone before the message thread runs.
        if (juce::MessageManager::existsAndIsCurrentThread())
            deliver (owner, generation, juce::var (reply));
        else
            juce::MessageManager::callAsync ([o = owner, g = generation, r = juce::var (reply)] { deliver (o, g, r); });
    }

private:
    static void deliver (const juce::WeakReference<PageBridge>& weak, std::uint32_t generation, const juce::var& reply)
    {
        // The bridge may have been deleted or have moved on since the call: a reply for generation
        // 4 is dropped once the bridge is at 5.
        if (auto* bridge = weak.get(); bridge != nullptr && bridge->generation == generation)
            bridge->sendEvent ("__juce__complete", reply);
    }

    juce::WeakReference<PageBridge> owner;
    const std::uint32_t generation;
    const juce::var resultId;
    std::atomic<bool> answered { false };
};

//==============================================================================
PageBridge::PageBridge (const WebViewOptions& o, int readFd, int writeFd)
    : options (o),
      initialisationJson (options.isNativeIntegrationEnabled() ? toJson (makeInitialisationData (options)) : std::string())
{
    channel.emplace (readFd, writeFd, static_cast<PageChannel::Listener&> (*this));

    for (auto* listener : options.getLifetimeListeners())
        listener->webViewConstructed (*this);
}

PageBridge::~PageBridge()
{
    for (auto* listener : options.getLifetimeListeners())
        listener->webViewDestructed (*this);
}

void PageBridge::goToURL (const juce::String& newUrl)
{
    // An address outside the root is ignored, and the earlier url stays in force.
    if (! newUrl.startsWith (getResourceProviderRoot()))
        return;

    url = newUrl;

    if (browserVisible)
        load();
}

// Starts a new generation. Its number goes out with the load, and handlePageMessage compares the
// number in each message with it to tell the pages apart. Clearing pageSpoke lets onPageStarted
// fire again.
void PageBridge::load()
{
    pageSpoke = false;
    channel->send (Kind::load, { channel::numberField (++generation), bytesOf (url), initialisationJson });
}

void PageBridge::reload()
{
    if (browserVisible && url.isNotEmpty())
        load();
}

void PageBridge::setBackground (const std::string& colour)
{
    background = colour;
    channel->send (Kind::background, { background });
}

void PageBridge::reconnect (int readFd, int writeFd)
{
    // The old channel's close, if still to be reported, is dropped with it, and so is what the
    // old page was owed.
    channel.reset();
    ++generation;
    // The new helper announces its window too, and frameReceived would close the channel on that
    // frame if this were still true.
    windowKnown = false;
    channel.emplace (readFd, writeFd, static_cast<PageChannel::Listener&> (*this));
    // Only after the new channel stands, since a done callback may call the bridge, whose methods
    // use channel without testing that it exists.
    failDrags();

    if (! background.empty())
        channel->send (Kind::background, { background });

    if (keyForwarding)
        setKeyForwarding (keyForwarding->first, keyForwarding->second);

    if (browserVisible && url.isNotEmpty())
        load();
}

void PageBridge::setBrowserVisible (bool visible)
{
    // A second call with true would otherwise load the page again and lose its state.
    if (visible == browserVisible)
        return;

    browserVisible = visible;

    if (! visible)
    {
        // Hiding starts no load, so the number is raised here to drop the messages and replies
        // still on their way.
        ++generation;

        if (url.isNotEmpty())
            channel->send (Kind::unload, {});
    }
    else if (url.isNotEmpty())
    {
        load();
    }
}

void PageBridge::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (browserVisible)
        sendEvent (eventId.toString(), payload);
}

void PageBridge::sendEvent (const juce::String& eventId, const juce::var& payload)
{
    channel->send (Kind::backendEvent, { bytesOf (eventId), toJson (payload) });
}

void PageBridge::dragFileOut (const juce::File& file, std::function<void (bool)> done)
{
    if (! channel->isOpen())
        return done (false);

    const auto id = nextDragId++;
    drags[id] = std::move (done);
    channel->send (Kind::drag, { channel::numberField (id), bytesOf (file.getFullPathName()) });
}

void PageBridge::setKeyForwarding (unsigned long hostWindow, bool textInputFocused)
{
    keyForwarding = { hostWindow, textInputFocused };
    // X11 window ids fit in 32 bits, so the cast loses nothing.
    channel->send (Kind::keyForwarding, { channel::numberField ((std::uint32_t) hostWindow),
                                         channel::numberField (textInputFocused ? 1 : 0) });
}

//==============================================================================
void PageBridge::frameReceived (const channel::Frame& frame)
{
    // The window comes first and once; kinds only the editor sends are a broken helper.
    const auto isWindow = frame.kind == Kind::window;

    // Equal is wrong in both cases: a window frame when the window is known is a second one, and
    // another kind when it is not yet known comes too early.
    if (isWindow == windowKnown)
        return channel->close();

    switch (frame.kind)
    {
        case Kind::window:
            windowKnown = true;
            if (const auto id = frame.number (0); id && onWindow)
                onWindow (*id);
            return;
        case Kind::resourceRequest:
            return answerResourceRequest (frame);
        case Kind::pageMessage:
            return handlePageMessage (frame);
        case Kind::dragResult:
            return finishDrag (frame);
        case Kind::pageStopped:
            return pageStopped (frame);
        case Kind::resourceAnswer:
        case Kind::backendEvent:
        case Kind::load:
        case Kind::unload:
        case Kind::drag:
        case Kind::keyForwarding:
        case Kind::background:
            return channel->close();
    }
}

void PageBridge::channelClosed()
{
    failDrags();

    if (onClosed)
        onClosed();
}

void PageBridge::failDrags()
{
    // The map is emptied before the first callback, so one that starts a new drag adds to the
    // fresh map and not to the one being walked.
    for (auto& [id, done] : std::exchange (drags, {}))
        done (false);
}

void PageBridge::pageStopped (const channel::Frame& frame)
{
    const auto why = frame.number (0);

    if (! why)
        return channel->close();

    // Replies owed to the page that has gone would reach the next one under its call numbers.
    ++generation;

    if (onPageStopped)
        onPageStopped ((channel::WebProcessEnd) *why);
}

void PageBridge::answerResourceRequest (const channel::Frame& frame)
{
    // The id is echoed so that the answer can be matched. No generation is checked: a request with
    // an id gets an answer whichever page made it.
    const auto id = frame.number (0);

    if (! id)
        return channel->close();

    const auto path = textOf (frame.text (1));
    std::optional<WebResource> resource;

    if (path.startsWithChar ('/') && options.getResourceProvider())
        resource = options.getResourceProvider() (path);

    // An answer too big for a frame is not found either: the page must not wait for it for ever.
    if (! resource
        || ! channel->send (Kind::resourceAnswer, { channel::numberField (*id), channel::numberField (200), bytesOf (resource->mimeType),
                                                   std::string (reinterpret_cast<const char*> (resource->data.data()), resource->data.size()) }))
        channel->send (Kind::resourceAnswer, { channel::numberField (*id), channel::numberField (404), {}, {} });
}

void PageBridge::handlePageMessage (const channel::Frame& frame)
{
    const auto pageGeneration = frame.number (0);

    if (! pageGeneration)
        return channel->close();

    // Tested before parsing, so a replaced page costs little. Once load has raised generation to
    // 5, a message tagged 4 ends here.
    if (*pageGeneration != generation || ! options.isNativeIntegrationEnabled())
        return;

    // exchange sets the flag and gives its old value, so the callback runs once per load, even if
    // the text then proves unreadable.
    if (! std::exchange (pageSpoke, true) && onPageStarted)
        onPageStarted();

    auto hadNul = false;
    const auto message = json::parse (frame.text (1), messageLimits, &hadNul);

    // Text that is no message within the limits cannot even say which call it was.
    if (! message)
        return;

    if (hadNul)
        return refuseMessage (*message);

    handleMessage (*message);
}

// JUCE's strings end at a NUL, so what the page sent cannot be passed on as it was; a call
// still gets its answer, null, so that the page's promise settles.
void PageBridge::refuseMessage (const juce::var& message)
{
    const auto& payload = message.getProperty ("payload", {});
    const auto resultId = payload.getProperty ("resultId", {});

    // Only a call with an id has a promise waiting; a JSON null reads as a void var and counts as
    // no id. Other events with a NUL are dropped.
    if (message.getProperty ("eventId", {}).toString() == "__juce__invoke" && ! resultId.isVoid() && ! resultId.isUndefined())
        CallAnswer (*this, generation, resultId).answer ({});
}

void PageBridge::handleMessage (const juce::var& message)
{
    const auto eventId = message.getProperty ("eventId", {}).toString();
    const auto& payload = message.getProperty ("payload", {});

    if (eventId.isEmpty())
        return;

    if (eventId == "__juce__invoke")
        return invokeNativeFunction (payload);

    // The loop does not stop at a match: each listener registered for the id gets the payload, and
    // an id without listeners is dropped.
    for (const auto& [id, listener] : options.getEventListeners())
        if (id.toString() == eventId)
            listener (payload);
}

void PageBridge::invokeNativeFunction (const juce::var& call)
{
    const auto resultId = call.getProperty ("resultId", {});

    // Without an id no reply could be matched to the call, and the function is not run.
    if (resultId.isVoid() || resultId.isUndefined())
        return;

    auto answer = std::make_shared<CallAnswer> (*this, generation, resultId);
    const auto& functions = options.getNativeFunctions();
    const auto function = functions.find (call.getProperty ("name", {}).toString());

    if (function == functions.end())
        return;   // the answer's destructor replies null

    // Stays empty when params is absent or not an array; the function is called all the same.
    juce::Array<juce::var> params;
    if (const auto* array = call.getProperty ("params", {}).getArray())
        params = *array;

    // The completion shares ownership of the answer, which keeps it alive for a function that
    // replies long after this method has returned.
    function->second (params, [answer] (juce::var result) { answer->answer (result); });
}

void PageBridge::finishDrag (const channel::Frame& frame)
{
    const auto id = frame.number (0);
    const auto started = frame.number (1);

    if (! id || ! started)
        return channel->close();

    // An unknown id is ignored, so a repeated result does not call done twice.
    if (const auto found = drags.find (*id); found != drags.end())
    {
        // Moved out and erased first, because done may start another drag and so change the map.
        auto done = std::move (found->second);
        drags.erase (found);
        done (*started == 1);
    }
}

} // namespace pelk
