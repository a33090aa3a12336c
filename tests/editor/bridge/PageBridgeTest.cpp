/*
 * Runs the editor's end of the page channel against a fake helper, checking the frames the bridge
 * sends, what it makes of the frames it gets, and how it ends when the channel breaks. A test
 * usually builds bridge and helper together through Connected, sends what a page would send, and
 * pumps the message loop until the expected frames or callbacks are there. Page messages carry the
 * generation of the load they belong to, and those of an earlier page must go unheard. The relay
 * tests bind controls to parameters of a test host, so that values travel from page to parameter
 * and back.
 */
#include "FakeHelper.h"
#include "TestHost.h"
#include "WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

using pelk::PageBridge;
using pelk::WebViewOptions;
using pelk::channel::Kind;
using pelk::channel::numberField;
using pelk::test::FakeHelper;
using pelk::test::pumpFor;
using pelk::test::pumpUntil;

namespace
{

// Linux lists one numbered directory per thread in /proc/self/task, and the check for a dot leaves
// out the entries "." and "..". With three threads running the listing has five names and the
// result is 3. A directory that cannot be opened gives 0.
int threadCount()
{
    int count = 0;

    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.';

        closedir (dir);
    }

    return count;
}

// Casts the text byte by byte and adds no terminator, so the body a test gets back compares equal
// to the string it put in.
pelk::WebResource textResource (const std::string& text, const juce::String& mimeType)
{
    pelk::WebResource resource;
    for (auto c : text)
        resource.data.push_back ((std::byte) c);

    resource.mimeType = mimeType;
    return resource;
}

// The new DynamicObject is reference counted and held by the returned var, so no caller has to
// delete it.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}

// Shapes the payload of a "__juce__invoke" event. The resultId chosen here comes back as promiseId
// in the "__juce__complete" event, which is how the tests match a reply to its call.
juce::var invoke (const juce::String& name, juce::Array<juce::var> params, int resultId)
{
    return object ({ { "name", name }, { "params", params }, { "resultId", resultId } });
}

/** A bridge on a fake helper's channel, its page loaded at the root. */
struct Connected
{
    // Pass load as false where a test navigates by itself or needs a channel without a page, and
    // announceWindow as false to make something other than the window the first frame the bridge
    // reads. With load set, the constructor waits for the helper to see the load, so that tests
    // can read a generation above 0.
    explicit Connected (const WebViewOptions& options, bool load = true, bool announceWindow = true)
        : helper (announceWindow), bridge (options, helper.editorEnd(), helper.editorEnd())
    {
        // The callback holds this, so a Connected has to stay where it was built; RelayTest builds
        // its own in place with emplace.
        bridge.onClosed = [this] { ++closings; };

        if (load)
        {
            bridge.goToURL (PageBridge::getResourceProviderRoot());
            pumpUntil ([this] { return helper.generation() > 0; });
        }
    }

    // Declared before the bridge, whose constructor asks it for the editor's end. It is therefore
    // destroyed after the bridge, which closes while its helper still exists.
    FakeHelper helper;
    PageBridge bridge;
    int closings = 0;
};

} // namespace

//==============================================================================
TEST (PageBridge, ResourceProviderGetsTheEscapedPathAndQuery)
{
    std::vector<juce::String> asked;
    Connected page (WebViewOptions().withResourceProvider (
        [&] (const juce::String& path) -> std::optional<pelk::WebResource>
        {
            // Requests come in over the channel, but the provider has to be called on the message
            // thread, where it can use that thread's state without a lock.
            EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
            asked.push_back (path);

            if (path.startsWith ("/none"))
                return std::nullopt;

            return textResource ("body of " + path.toStdString(), "text/css");
        }));

    // %20 and %2B must reach the provider as written. A decoded %2B would be a plus sign, which in
    // a query is often read as a space, so the difference could not be recovered later.
    const auto found = page.helper.request ("/themes/My%20Theme.css?x=1&y=%2B");
    EXPECT_EQ (found.status, 200);
    EXPECT_EQ (found.body, "body of /themes/My%20Theme.css?x=1&y=%2B");
    EXPECT_EQ (found.mimeType, "text/css");

    EXPECT_EQ (page.helper.request ("/").body, "body of /");
    EXPECT_EQ (page.helper.request ("/none.js").status, 404);
    EXPECT_EQ (page.helper.request ("no-slash").status, 404) << "not given to the provider";
    EXPECT_EQ (asked, (std::vector<juce::String> { "/themes/My%20Theme.css?x=1&y=%2B", "/", "/none.js" }));
}

TEST (PageBridge, BinaryResourcesArriveWhole)
{
    // The cast keeps the low eight bits of i * 7: index 37 gives 259, stored as 3. As 7 is odd,
    // 256 neighbouring bytes take on all 256 values, so zeros and bytes above 127 are covered,
    // which a path treating the body as text could damage.
    std::vector<std::byte> bytes (300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (std::byte) (i * 7);

    Connected page (WebViewOptions().withResourceProvider ([&] (const juce::String&)
                                                           { return std::optional<pelk::WebResource> ({ bytes, "font/woff2" }); }));

    const auto answer = page.helper.request ("/InterVariable.woff2");
    // Has to stop the test on a mismatch, because memcmp then reads bytes.size() bytes from the
    // answer.
    ASSERT_EQ (answer.body.size(), bytes.size());
    EXPECT_EQ (std::memcmp (answer.body.data(), bytes.data(), bytes.size()), 0);
}

TEST (PageBridge, EachLoadCarriesAGenerationAndTheInitialisationData)
{
    const auto options = WebViewOptions()
                             .withNativeIntegrationEnabled()
                             .withNativeFunction ("getScale", [] (auto&, auto complete) { complete (1); })
                             .withInitialisationData ("__juce__sliders", "temperature")
                             .withInitialisationData ("__juce__sliders", "topp")
                             .withEventListener ("ping", [] (const juce::var&) {});
    // Nothing is loaded at construction, so the loads counted below come from the three goToURL
    // calls alone.
    Connected page (options, false);

    page.bridge.goToURL ("https://elsewhere.example/");
    page.bridge.goToURL (PageBridge::getResourceProviderRoot() + "page.html");
    page.bridge.goToURL (PageBridge::getResourceProviderRoot());
    ASSERT_TRUE (pumpUntil ([&] { return page.helper.framesOf (Kind::load).size() == 2; }));
    // Two loads are expected from three addresses. The extra time lets a wrong third one show up
    // before the count is asserted.
    pumpFor (50);

    const auto loads = page.helper.framesOf (Kind::load);
    ASSERT_EQ (loads.size(), 2u) << "nothing outside the root";
    EXPECT_EQ (loads[0].text (1), "juce://juce.backend/page.html");
    EXPECT_EQ (loads[1].text (1), "juce://juce.backend/");
    // Generations rise from load to load, which other tests use to tell a new page from the one it
    // replaced.
    EXPECT_LT (*loads[0].number (0), *loads[1].number (0));

    // Field 2 of a load holds the initialisation data as JSON text. Printing it again on one line
    // evens out spacing, but the order of the keys still counts. Both values registered under
    // "__juce__sliders" end up in one array, and lists without entries are still there as empty
    // arrays.
    const auto data = juce::JSON::fromString (loads[1].text (2));
    EXPECT_EQ (juce::JSON::toString (data, true),
               R"({"__juce__platform": ["linux"], "__juce__functions": ["getScale"], "__juce__registeredGlobalEventIds": ["ping"], )"
               R"("__juce__sliders": ["temperature", "topp"], "__juce__toggles": [], "__juce__comboBoxes": []})");
}

TEST (PageBridge, WithoutNativeIntegrationThePageGetsNoBackendAndIsNotHeard)
{
    int posted = 0;
    Connected page (WebViewOptions().withEventListener ("ping", [&] (const juce::var&) { ++posted; }));

    EXPECT_EQ (page.helper.framesOf (Kind::load).back().text (2), "");
    page.helper.postMessage ("ping", 1);
    // No event is expected, so there is no condition to wait for; the message gets a fixed time in
    // which it could wrongly arrive.
    pumpFor (100);
    EXPECT_EQ (posted, 0);
}

//==============================================================================
TEST (PageBridge, MessagesAreHandledInOrderAndUnreadableOnesSkipped)
{
    std::vector<int> handled;
    Connected page (WebViewOptions().withNativeIntegrationEnabled().withEventListener (
        "step", [&] (const juce::var& payload)
        {
            EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
            handled.push_back ((int) payload);
        }));

    // A pageMessage frame has the generation first and the JSON text second. Messages written by
    // hand need the current generation, or they would be dropped as stale and say nothing about
    // how their content is treated.
    const auto generation = numberField (page.helper.generation());

    for (int i = 0; i < 200; ++i)
    {
        // True for i = 7, 57, 107 and 157, so twelve bad messages sit among the good ones: text
        // that is no JSON, an object without an eventId, and a native call without a resultId to
        // answer to. The steps around them must come through with none lost or swapped.
        if (i % 50 == 7)
        {
            page.helper.send (Kind::pageMessage, { generation, "not json {" });
            page.helper.send (Kind::pageMessage, { generation, R"({"payload":1})" });
            page.helper.send (Kind::pageMessage, { generation, R"({"eventId":"__juce__invoke","payload":{"name":"x"}})" });
        }

        page.helper.postMessage ("step", i);
    }

    ASSERT_TRUE (pumpUntil ([&] { return handled.size() == 200; }));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (handled[(size_t) i], i);

    EXPECT_EQ (page.closings, 0) << "unreadable page messages are the page's fault, not the helper's";
}

TEST (PageBridge, EveryNativeCallIsAnsweredExactlyOnce)
{
    // Declared before the bridge, whose function writes to it by reference. A stored completion
    // can be called after that function has returned, and from another thread.
    WebViewOptions::NativeFunctionCompletion kept;

    const auto options =
        WebViewOptions()
            .withNativeIntegrationEnabled()
            .withNativeFunction ("echo", [] (const juce::Array<juce::var>& params, auto complete) { complete (params); })
            .withNativeFunction ("twice", [] (auto&, auto complete) { complete ("first"); complete ("second"); })
            .withNativeFunction ("dropped", [] (auto&, auto) {})
            .withNativeFunction ("later", [&] (auto&, auto complete) { kept = complete; })
            .withNativeFunction ("undefined", [] (auto&, auto complete) { complete (juce::var::undefined()); });
    Connected page (options);

    struct Case
    {
        const char* name;
        juce::var expected;
    };
    // Results as the page should see them. The first of two completions wins; a completion
    // destroyed without being called answers null, as does a name with no function, and an
    // undefined result turns into null too. "later" has to stay last: replies are compared by
    // position, and it is answered after the others.
    const std::vector<Case> cases {
        { "echo", juce::Array<juce::var> { 1, "two", true } },
        { "twice", "first" },
        { "dropped", {} },
        { "missing", {} },
        { "undefined", {} },
        { "later", "from another thread" },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        // Ids start at 100, so "dropped", at index 2, must be answered as 102, and an index
        // mistaken for an id would show.
        const juce::Array<juce::var> params = i == 0 ? juce::Array<juce::var> { 1, "two", true } : juce::Array<juce::var>();
        page.helper.postMessage ("__juce__invoke", invoke (cases[i].name, params, (int) i + 100));
    }

    // Calls are handled in the order sent, so once "later" has been reached the five before it
    // have been dealt with.
    ASSERT_TRUE (pumpUntil ([&] { return kept != nullptr; }));
    // Joined before kept is cleared, so that two threads do not touch it at once. The second call
    // on the same completion must add no reply.
    std::thread ([&] { kept ("from another thread"); kept ("again"); }).join();
    kept = nullptr;

    // Waits for at least six replies and then pumps on, so that a surplus one from "twice" or
    // "later" makes the exact count fail.
    ASSERT_TRUE (pumpUntil ([&] { return page.helper.eventsWithId ("__juce__complete").size() >= cases.size(); }));
    pumpFor (200);
    const auto completions = page.helper.eventsWithId ("__juce__complete");
    ASSERT_EQ (completions.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto& reply = completions[i].payload;
        EXPECT_EQ ((int) reply["promiseId"], (int) i + 100);
        EXPECT_EQ (juce::JSON::toString (reply["result"]), juce::JSON::toString (cases[i].expected));
    }
}

TEST (PageBridge, HostileMessagesAreDroppedACallWithANulIsAnsweredAndTheBridgeGoesOn)
{
    juce::Array<juce::var> calledWith;
    Connected page (WebViewOptions().withNativeIntegrationEnabled().withNativeFunction (
        "echo", [&] (const juce::Array<juce::var>& params, auto complete)
        {
            calledWith = params;
            complete (params);
        }));

    const auto generation = numberField (page.helper.generation());
    // Writes messages as raw text, because a juce::var could not hold some of these inputs. call
    // ("[1]", 4) yields
    // {"eventId":"__juce__invoke","payload":{"name":"echo","params":[1],"resultId":4}}, and nested
    // (2) yields [[]].
    const auto call = [] (const std::string& params, int id)
    { return R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":)" + params + R"(,"resultId":)" + std::to_string (id) + "}}"; };
    const auto nested = [] (int depth) { return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']'); };

    // JUCE's parser would recurse 100,000 deep; the others are no message within the limits.
    page.helper.send (Kind::pageMessage, { generation, call (nested (100000), 1) });
    page.helper.send (Kind::pageMessage, { generation, call (nested (pelk::json::maxDepth), 2) });
    // The string alone fills the byte limit, so the text around it takes the message over.
    page.helper.send (Kind::pageMessage, { generation, call ("[\"" + std::string (PageBridge::messageLimits.maxBytes, 'x') + "\"]", 3) });
    // Valid by JSON's grammar but beyond the range of a double. The whole number in the next
    // message is likewise past what a 64-bit integer holds.
    page.helper.send (Kind::pageMessage, { generation, call ("[1e99999]", 4) });
    page.helper.send (Kind::pageMessage, { generation, call ("[99999999999999999999]", 5) });

    // A NUL cannot be handed on in JUCE's strings: the call is refused with a reply.
    page.helper.send (Kind::pageMessage, { generation, call (R"(["a\u0000b"])", 6) });
    page.helper.send (Kind::pageMessage, { generation, R"({"eventId":"__juce__invoke","payload":{"name":"ec\u0000ho","params":[],"resultId":7}})" });

    // The event object and its payload put two levels around params, so maxDepth - 3 stays inside
    // the limit, where call 2 with maxDepth levels of its own went over. As messages are handled
    // in order, an answer to this last one shows that the seven before it are done with.
    page.helper.send (Kind::pageMessage, { generation, call (nested (pelk::json::maxDepth - 3), 8) });

    ASSERT_TRUE (pumpUntil ([&] { return page.helper.answersTo (8) == 1; }));
    pumpFor (100);

    // Calls 1 to 5 are dropped as whole messages, so there is no id to answer to. Calls 6 and 7
    // can be read, id included, and get a null result without the function being run.
    const struct
    {
        int id;
        int answers;
    } expected[] = { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 1 }, { 7, 1 }, { 8, 1 } };

    for (const auto& e : expected)
        EXPECT_EQ (page.helper.answersTo (e.id), e.answers) << "call " << e.id;

    for (const auto& completion : page.helper.eventsWithId ("__juce__complete"))
        EXPECT_TRUE ((int) completion.payload["promiseId"] == 8 || completion.payload["result"].isVoid()) << "a refusal answers null";

    EXPECT_EQ (calledWith.size(), 1) << "only the last call reached the function";
    EXPECT_EQ (page.closings, 0);
}

TEST (PageBridge, AResourceTooBigForAFrameIsNotFoundRatherThanNeverAnswered)
{
    Connected page (WebViewOptions().withResourceProvider ([] (const juce::String& path) -> std::optional<pelk::WebResource>
    {
        // One byte more than a frame's body may hold. The page gets a 404 it can act on, and the
        // small request that follows shows that the channel still works.
        const auto size = path == "/huge.css" ? pelk::channel::maxBodyBytes + 1 : (size_t) 10;
        return pelk::WebResource { std::vector<std::byte> (size, std::byte { 'x' }), "text/css" };
    }));

    EXPECT_EQ (page.helper.request ("/huge.css").status, 404);
    EXPECT_EQ (page.helper.request ("/small.css").status, 200);
    EXPECT_EQ (page.closings, 0);
}

TEST (PageBridge, AHiddenPageIsUnloadedAndLoadedAnewAndItsStaleTrafficDropped)
{
    WebViewOptions::NativeFunctionCompletion kept;
    std::vector<int> heard;
    Connected page (WebViewOptions()
                        .withNativeIntegrationEnabled()
                        .withNativeFunction ("slow", [&] (auto&, auto complete) { kept = complete; })
                        .withEventListener ("step", [&] (const juce::var& payload) { heard.push_back ((int) payload); }));
    // Names the page about to be hidden. Messages sent under this generation later stand for
    // traffic that was on its way when the page went.
    const auto shownFirst = page.helper.generation();

    page.bridge.emitEventIfBrowserIsVisible ("scaleChanged", object ({ { "root", 2 }, { "mask", 2741 } }));
    page.helper.postMessage ("__juce__invoke", invoke ("slow", {}, 0));
    ASSERT_TRUE (pumpUntil ([&] { return kept != nullptr; }));

    // Hiding unloads the page. The event emitted next is discarded rather than saved for later,
    // and the completion kept from the old page is called with no page left to receive it.
    page.bridge.setBrowserVisible (false);
    page.bridge.emitEventIfBrowserIsVisible ("scaleChanged", "while hidden");
    kept ("for the page that has gone");
    page.helper.postMessageAs (shownFirst, "step", 1);   // sent by the old page before it went
    ASSERT_TRUE (pumpUntil ([&] { return ! page.helper.framesOf (Kind::unload).empty(); }));

    // No new goToURL is needed: the bridge loads its last address again under a higher generation,
    // which the root address checked at the end confirms.
    page.bridge.setBrowserVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return page.helper.generation() > shownFirst; }));
    // Step 1 was sent while the page was hidden and step 2 arrives with the new page up, so the
    // old generation has to be refused in both states. Step 3 carries the current one and is
    // heard.
    page.helper.postMessageAs (shownFirst, "step", 2);
    page.helper.postMessage ("step", 3);
    page.bridge.emitEventIfBrowserIsVisible ("liveViewChanged", "after");
    // The two events are the scaleChanged from before the hiding and this liveViewChanged. The
    // pause after them leaves room for a stale third.
    ASSERT_TRUE (pumpUntil ([&] { return page.helper.events().size() == 2; }));
    pumpFor (200);

    EXPECT_EQ (heard, std::vector<int> { 3 });

    std::vector<Kind> order;
    for (const auto& frame : page.helper.frames())
        order.push_back (frame.kind);
    EXPECT_EQ (order, (std::vector<Kind> { Kind::load, Kind::backendEvent, Kind::unload, Kind::load, Kind::backendEvent }))
        << "no reply for the unloaded page, no event while hidden";

    EXPECT_EQ (page.helper.events().back().payload.toString(), "after");
    EXPECT_EQ (page.helper.framesOf (Kind::load).back().text (1), "juce://juce.backend/");
}

//==============================================================================
TEST (PageBridge, AHelperBreakingTheProtocolIsCutOffAtOnce)
{
    const auto garbage = std::string ("GET / HTTP/1.1\r\n\r\n");
    const auto frame = [] (Kind kind, std::vector<std::string> fields) { return pelk::channel::encode (kind, fields); };
    const auto window = frame (Kind::window, { numberField (7) });

    // With announceWindow true, the bytes come after a proper window frame. The case of the early
    // page message needs false, so that its frame is the first the bridge reads. The second window
    // is a well-formed frame that is wrong for its place in the sequence.
    const struct
    {
        const char* what;
        bool announceWindow;
        std::string bytes;
    } cases[] = {
        { "text instead of frames", true, garbage },
        { "a length over the limit", true, numberField (0x7fffffff) },
        { "a page message before the window", false, frame (Kind::pageMessage, { numberField (1), "{}" }) },
        { "a second window", true, window },
        { "a frame only the editor sends", true, frame (Kind::load, { numberField (1), "", "" }) },
        { "a request id that is no number", true, frame (Kind::resourceRequest, { "id", "/" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int heard = 0;
        Connected page (WebViewOptions().withNativeIntegrationEnabled().withEventListener ("ping", [&] (const juce::var&) { ++heard; }),
                        false, c.announceWindow);

        page.helper.sendBytes (c.bytes);
        // Sent right behind the broken bytes, so it may already have been received when they are
        // judged. The bridge has to stop at the fault and leave the rest alone.
        page.helper.send (Kind::pageMessage, { numberField (0), R"({"eventId":"ping"})" });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Waits for both ends: the bridge has reported the closing, and the helper has seen its
        // channel closed.
        ASSERT_TRUE (pumpUntil ([&] { return page.closings == 1 && page.helper.editorClosed(); }));
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_FALSE (page.bridge.isConnected());
        EXPECT_EQ (heard, 0) << "nothing after the garbage is handled";
        EXPECT_LT (took, 2000.0) << "cut off at once, not after a timeout";

        // Emitting on a closed channel must be harmless and must not report the closing a second
        // time.
        page.bridge.emitEventIfBrowserIsVisible ("scaleChanged", 1);
        pumpFor (20);
        EXPECT_EQ (page.closings, 1);
    }
}

TEST (PageBridge, AFloodOfMessagesLetsTheMessageLoopThrough)
{
    int handled = 0;
    Connected page (WebViewOptions().withNativeIntegrationEnabled().withEventListener ("ping", [&] (const juce::var&) { ++handled; }));

    constexpr int flood = 20000;
    // Sending from a thread of its own keeps frames arriving while this one runs the message loop.
    std::thread sender ([&]
    {
        for (int i = 0; i < flood; ++i)
            page.helper.postMessage ("ping", i);
    });

    // Posted while the flood arrives, it runs long before the flood is through.
    ASSERT_TRUE (pumpUntil ([&] { return handled > 0; }));
    // Stays at -1 if the posted call does not run. A bridge that worked through the whole flood in
    // one go would make it read 20000, so a value in between shows that the bridge gives way to
    // other work on the loop.
    int handledWhenPostedRan = -1;
    juce::MessageManager::callAsync ([&] { handledWhenPostedRan = handled; });
    ASSERT_TRUE (pumpUntil ([&] { return handled == flood; }));
    sender.join();

    EXPECT_GE (handledWhenPostedRan, 0);
    EXPECT_LT (handledWhenPostedRan, flood);
    EXPECT_EQ (page.closings, 0);
}

TEST (PageBridge, AHelperThatStopsReadingNeverBlocksTheSenderAndIsCutOffWhenTooFarBehind)
{
    // The fake helper's reader keeps reading; a stopped one is a socket nobody reads.
    int pair[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // One descriptor serves for reading and writing. It passes to the bridge, and the test closes
    // pair[1] alone.
    PageBridge bridge (WebViewOptions(), pair[0], pair[0]);
    int closings = 0;
    bridge.onClosed = [&] { ++closings; };
    const auto window = pelk::channel::encode (Kind::window, { numberField (1) });
    // A helper's first frame has to be its window, so it is written by hand here. Nothing reads
    // from pair[1] at any point.
    ASSERT_EQ (write (pair[1], window.data(), window.size()), (ssize_t) window.size());
    bridge.goToURL (PageBridge::getResourceProviderRoot());

    constexpr size_t eventBytes = 4 * 1024 * 1024;
    const juce::String big (std::string (eventBytes, 'x'));
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // Emits 4 MiB events until the bridge gives up, with a bound so that a bridge which does not
    // give up fails the test instead of looping on. For a limit worth k events at most k + 2 are
    // sent, which leaves room for what the socket's own buffer takes.
    for (size_t sent = 0; sent <= pelk::PageChannel::maxQueuedBytes + eventBytes && closings == 0; sent += eventBytes)
    {
        bridge.emitEventIfBrowserIsVisible ("big", big);
        pumpFor (1);
    }

    EXPECT_TRUE (pumpUntil ([&] { return closings == 1; }));
    EXPECT_FALSE (bridge.isConnected());
    std::cout << "[ measured ] " << pelk::PageChannel::maxQueuedBytes / (1024 * 1024) << " MiB queued for a stopped helper in "
              << juce::Time::getMillisecondCounterHiRes() - start << " ms\n";
    close (pair[1]);
}

TEST (PageBridge, AHelperThatGoesAwayClosesTheChannelOnce)
{
    Connected page (WebViewOptions().withNativeIntegrationEnabled());
    std::vector<bool> drags;
    // The helper records the request and sends no result, so the drag is still open at the hang-up
    // and the bridge itself has to answer it.
    page.bridge.dragFileOut (juce::File ("/tmp/x.mid"), [&] (bool started) { drags.push_back (started); });
    ASSERT_TRUE (pumpUntil ([&] { return ! page.helper.framesOf (Kind::drag).empty(); }));

    page.helper.hangUp();

    ASSERT_TRUE (pumpUntil ([&] { return page.closings == 1; }));
    EXPECT_FALSE (page.bridge.isConnected());
    EXPECT_EQ (drags, std::vector<bool> { false }) << "a drag the helper never answered did not start";

    // A drag on a closed channel is refused through its callback as well, so a caller gets its
    // answer without asking isConnected first.
    page.bridge.dragFileOut (juce::File ("/tmp/x.mid"), [&] (bool started) { drags.push_back (started); });
    page.bridge.emitEventIfBrowserIsVisible ("scaleChanged", 1);
    pumpFor (50);
    EXPECT_EQ (drags, (std::vector<bool> { false, false }));
    EXPECT_EQ (page.closings, 1);
}

TEST (PageBridge, AfterItsWebProcessEndedOrItsHelperWasReplacedThePageGetsNoStaleReply)
{
    WebViewOptions::NativeFunctionCompletion kept;
    int stops = 0, starts = 0;
    Connected page (WebViewOptions()
                        .withNativeIntegrationEnabled()
                        .withNativeFunction ("slow", [&] (auto&, auto complete) { kept = complete; }));
    page.bridge.onPageStopped = [&] (auto) { ++stops; };
    // Reaches 1 for the first page, 2 after the reload and 3 with the new helper. The hook is set
    // after the first load went out and still sees that page start.
    page.bridge.onPageStarted = [&] { ++starts; };
    // This and the key forwarding are set once, before the reconnect, so what the new helper
    // receives of them comes from state the bridge remembered.
    page.bridge.setBackground ("#123456");
    page.bridge.setKeyForwarding (77, true);

    // Clears kept first, so that the wait ends with the new call and not with a completion left
    // from an earlier one. The call stays unanswered, for the test to complete after the page has
    // changed.
    const auto ask = [&] (FakeHelper& helper)
    {
        kept = nullptr;
        helper.postMessage ("__juce__invoke", invoke ("slow", {}, 0));
        return pumpUntil ([&] { return kept != nullptr; });
    };

    ASSERT_TRUE (ask (page.helper));
    EXPECT_EQ (starts, 1);

    // The web process ends: the call it made is never answered, not even to the next page.
    page.helper.send (Kind::pageStopped, { numberField (0) });
    ASSERT_TRUE (pumpUntil ([&] { return stops == 1; }));
    kept ("for the page that has gone");
    const auto stoppedAt = page.helper.generation();
    page.bridge.reload();
    ASSERT_TRUE (pumpUntil ([&] { return page.helper.generation() > stoppedAt; }));
    EXPECT_TRUE (page.helper.eventsWithId ("__juce__complete").empty());

    ASSERT_TRUE (ask (page.helper));
    EXPECT_EQ (starts, 2) << "the reloaded page started";

    // A new helper, announcing its window as every helper does, gets what the old one had.
    FakeHelper next;
    // Swaps in a second channel without reporting the first as closed; closings is still 0 at the
    // end. The address is not given again either, as the bridge sends the new helper a load by
    // itself.
    page.bridge.reconnect (next.editorEnd(), next.editorEnd());
    ASSERT_TRUE (pumpUntil ([&] { return next.generation() > 0; }));
    // This completion belongs to the page in the old helper. The new page is about to make a call
    // with the same resultId, 0, so a reply let through here would pass for its answer.
    kept ("for the old helper's page");
    ASSERT_TRUE (ask (next));
    kept ("for the new page");
    ASSERT_TRUE (pumpUntil ([&] { return ! next.eventsWithId ("__juce__complete").empty(); }));
    pumpFor (100);

    EXPECT_TRUE (page.bridge.isConnected()) << "the new helper's window was taken as its first frame";
    std::vector<Kind> order;
    for (const auto& frame : next.frames())
        order.push_back (frame.kind);
    // Background and key forwarding go out ahead of the load, so the helper has them before the
    // page. The one backendEvent is the new page's reply; a stale one would make a second.
    EXPECT_EQ (order, (std::vector<Kind> { Kind::background, Kind::keyForwarding, Kind::load, Kind::backendEvent }));
    EXPECT_EQ (next.framesOf (Kind::background)[0].text (0), "#123456");
    EXPECT_EQ (next.framesOf (Kind::keyForwarding)[0].number (0), 77u);
    EXPECT_EQ (next.framesOf (Kind::keyForwarding)[0].number (1), 1u);
    EXPECT_EQ (next.eventsWithId ("__juce__complete")[0].payload["result"].toString(), "for the new page");
    EXPECT_EQ (starts, 3);
    EXPECT_EQ (page.closings, 0);
}

TEST (PageBridge, DragsAreAnsweredByTheirId)
{
    Connected page (WebViewOptions().withNativeIntegrationEnabled());
    std::vector<std::pair<int, bool>> answers;

    for (int i = 0; i < 3; ++i)
        page.bridge.dragFileOut (juce::File ("/tmp/take " + juce::String (i) + ".mid"),
                                 [&answers, i] (bool started) { answers.emplace_back (i, started); });

    ASSERT_TRUE (pumpUntil ([&] { return page.helper.framesOf (Kind::drag).size() == 3; }));
    const auto requests = page.helper.framesOf (Kind::drag);
    EXPECT_EQ (requests[1].text (1), "/tmp/take 1.mid");

    // Field 0 of a drag frame is its id, which the result repeats, with 1 in the next field for a
    // drag that started. Answering the third request before the first shows that matching goes by
    // id and not by order.
    page.helper.send (Kind::dragResult, { requests[2].fields[0], numberField (1) });
    page.helper.send (Kind::dragResult, { requests[0].fields[0], numberField (0) });
    page.helper.send (Kind::dragResult, { requests[0].fields[0], numberField (1) });   // answered already
    page.helper.send (Kind::dragResult, { numberField (99), numberField (1) });        // never asked
    ASSERT_TRUE (pumpUntil ([&] { return answers.size() == 2; }));
    pumpFor (50);

    // Drag 1 is still open when the test ends. Its callback must not run as the bridge is
    // destroyed, because answers, declared after page, is gone by then.
    EXPECT_EQ (answers, (std::vector<std::pair<int, bool>> { { 2, true }, { 0, false } }));
    EXPECT_EQ (page.closings, 0);
}

//==============================================================================
/** Counts the host's gestures and value changes. */
struct HostView : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    // Pure virtual in the listener, so it needs a body although nothing is counted here.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    int changes = 0, begins = 0, ends = 0;
};

// Binds a slider, a toggle and a combo box to parameters of the test host. The order of the
// members matters: the relays come before the page, whose options are built from them, and the
// attachments come last because they refer to relays and parameters. Destruction in reverse then
// removes what refers before what is referred to.
class RelayTest : public testing::Test
{
protected:
    pelk::test::TestHost host;
    pelk::WebSliderRelay slider { "temperature" };
    pelk::WebToggleButtonRelay toggle { "norest" };
    pelk::WebComboBoxRelay comboBox { "exportbars" };
    std::optional<Connected> page;
    std::optional<pelk::WebSliderParameterAttachment> sliderAttachment;
    std::optional<pelk::WebToggleButtonParameterAttachment> toggleAttachment;
    std::optional<pelk::WebComboBoxParameterAttachment> comboBoxAttachment;

    // The page is loaded before the attachments are made, so that their first updates have a page
    // to go to. Each sends its properties and then its value, six events in all, and the tests
    // count from there.
    void SetUp() override
    {
        page.emplace (WebViewOptions()
                          .withNativeIntegrationEnabled()
                          .withOptionsFrom (slider)
                          .withOptionsFrom (toggle)
                          .withOptionsFrom (comboBox));
        sliderAttachment.emplace (parameter ("temperature"), slider);
        toggleAttachment.emplace (parameter ("norest"), toggle);
        comboBoxAttachment.emplace (parameter ("exportbars"), comboBox);
    }

    // The attachments go first, so that none is left sending through a relay whose bridge has been
    // destroyed.
    void TearDown() override
    {
        comboBoxAttachment.reset();
        toggleAttachment.reset();
        sliderAttachment.reset();
        page.reset();
    }

    // The id has to name an existing parameter, since the result of the lookup is dereferenced at
    // once.
    juce::RangedAudioParameter& parameter (const char* id) { return *host.processor.parameters.getParameter (id); }
    FakeHelper& helper() { return page->helper; }
};

TEST_F (RelayTest, InitialUpdateSendsPropertiesThenValue)
{
    const auto data = juce::JSON::fromString (helper().framesOf (Kind::load).back().text (2));
    EXPECT_EQ (juce::JSON::toString (data["__juce__sliders"], true), R"(["temperature"])");
    EXPECT_EQ (juce::JSON::toString (data["__juce__toggles"], true), R"(["norest"])");
    EXPECT_EQ (juce::JSON::toString (data["__juce__comboBoxes"], true), R"(["exportbars"])");

    // Each attachment sent its properties and value when made.
    ASSERT_TRUE (pumpUntil ([&] { return helper().events().size() == 6; }));
    // Six at this point. Waiting for the seventh, caused by the host's change, keeps it from
    // landing among the answers requested below.
    const auto before = helper().events().size();
    // 3 is the index of "8" among the five choices, which is 3 / 4 = 0.75 in the range from 0 to
    // 1, the value expected of the combo box below.
    parameter ("exportbars").setValueNotifyingHost (parameter ("exportbars").convertTo0to1 (3.0f));
    ASSERT_TRUE (pumpUntil ([&] { return helper().events().size() == before + 1; }));

    struct Case
    {
        const char* eventId;
        const char* property;
        juce::var propertyValue;
        juce::var value;
    };
    const std::vector<Case> cases {
        { "__juce__slidertemperature", "end", 2.0, 1.0 },
        { "__juce__togglenorest", "name", "No Rest", false },
        { "__juce__comboBoxexportbars", "choices", juce::Array<juce::var> { "1", "2", "4", "8", "16" }, 0.75 },
    };

    for (const auto& c : cases)
        helper().postMessage (c.eventId, object ({ { "eventType", "requestInitialUpdate" } }));

    // Thirteen events: the first six, the host's change, and a pair for each of the three
    // requests.
    ASSERT_TRUE (pumpUntil ([&] { return helper().events().size() >= before + 1 + 2 * cases.size(); }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.eventId);
        const auto events = helper().eventsWithId (c.eventId);
        ASSERT_GE (events.size(), 2u);
        const auto& properties = events[events.size() - 2].payload;
        const auto& value = events.back().payload;
        EXPECT_EQ (properties["eventType"].toString(), "propertiesChanged");
        // Compared as JSON text, so arrays can be checked and the type counts too: an end of 2.0
        // sent as the integer 2 would not match.
        EXPECT_EQ (juce::JSON::toString (properties[c.property]), juce::JSON::toString (c.propertyValue));
        EXPECT_EQ (value["eventType"].toString(), "valueChanged");
        EXPECT_NEAR ((double) value["value"], (double) c.value, 1.0e-6);
    }

    const auto sliderProperties = helper().eventsWithId ("__juce__slidertemperature")[0].payload;
    EXPECT_NEAR ((double) sliderProperties["start"], 0.1, 1.0e-6);
    EXPECT_EQ ((int) sliderProperties["parameterIndex"], parameter ("temperature").getParameterIndex());
    EXPECT_NEAR ((double) sliderProperties["interval"], 0.01, 1.0e-6);
}

TEST_F (RelayTest, PageChangesSetTheParameterAndAreEchoedBack)
{
    // The slider's value is in the parameter's own units, the combo box's in the range from 0 to
    // 1: 0.25 is index 1 of 0 to 4, the choice "2".
    helper().postMessage ("__juce__slidertemperature", object ({ { "eventType", "valueChanged" }, { "value", 1.234 } }));
    helper().postMessage ("__juce__togglenorest", object ({ { "eventType", "valueChanged" }, { "value", true } }));
    helper().postMessage ("__juce__comboBoxexportbars", object ({ { "eventType", "valueChanged" }, { "value", 0.25 } }));
    // Six events of the attachments' first updates, then one echo each.
    ASSERT_TRUE (pumpUntil ([&] { return helper().events().size() == 9; }));

    // With steps of 0.01 counted from 0.1, 1.234 lies 113.4 steps up. That rounds to 113 steps,
    // which is 1.23.
    EXPECT_NEAR (host.processor.params.temperature->get(), 1.23f, 1.0e-5f);
    EXPECT_TRUE (host.processor.params.norest->get());

    // The page hears the value as the parameter took it: snapped to its steps.
    EXPECT_NEAR ((double) helper().eventsWithId ("__juce__slidertemperature").back().payload["value"], 1.23, 1.0e-5);
    EXPECT_EQ ((bool) helper().eventsWithId ("__juce__togglenorest").back().payload["value"], true);
    EXPECT_NEAR ((double) helper().eventsWithId ("__juce__comboBoxexportbars").back().payload["value"], 0.25, 1.0e-6);
}

TEST_F (RelayTest, SliderValuesGoInsideThePagesGestureOrWithoutOne)
{
    HostView hostView;
    // The processor keeps a bare pointer, so hostView has to be removed again before it goes out
    // of scope.
    host.processor.addListener (&hostView);
    const auto value = [&] (double v) { helper().postMessage ("__juce__slidertemperature", object ({ { "eventType", "valueChanged" }, { "value", v } })); };
    const auto drag = [&] (const char* type) { helper().postMessage ("__juce__slidertemperature", object ({ { "eventType", type } })); };

    // Without a gesture, as the page sends its values.
    value (0.5);
    value (0.6);
    // 0.5 and 0.6 lie on the parameter's steps and neither repeats the value in force, so two
    // values make two changes.
    ASSERT_TRUE (pumpUntil ([&] { return hostView.changes == 2; }));
    EXPECT_EQ (hostView.begins, 0);
    EXPECT_EQ (hostView.ends, 0);

    // A gesture the page opened holds every value of the drag.
    drag ("sliderDragStarted");
    value (0.7);
    value (0.8);
    drag ("sliderDragEnded");
    // The end of the drag was sent last, so once it is counted both values of the drag are in: two
    // changes from before and two from the gesture make four.
    ASSERT_TRUE (pumpUntil ([&] { return hostView.ends == 1; }));
    EXPECT_EQ (hostView.begins, 1);
    EXPECT_EQ (hostView.changes, 4);
    EXPECT_NEAR (host.processor.params.temperature->get(), 0.8f, 1.0e-5f);

    host.processor.removeListener (&hostView);
}

TEST_F (RelayTest, ValuesThatAreNoFiniteNumbersChangeNothingAndTheValueInForceIsSentBack)
{
    HostView hostView;
    host.processor.addListener (&hostView);
    const auto generation = numberField (helper().generation());
    const std::pair<const char*, const char*> relays[] = {
        { "__juce__slidertemperature", "temperature" }, { "__juce__togglenorest", "norest" }, { "__juce__comboBoxexportbars", "exportbars" }
    };

    // Written as the page's text: JSON reads 1e999 as infinity, and 1e300 is no float.
    const char* values[] = { "\"nan\"", "\"NaN\"", "\"inf\"", "\"-Infinity\"", "\"0.5\"", "\"true\"", "1e999", "-1e999",
                             "1e300", "null", "{}", "[1]" };

    // Twelve values for three relays make 36 rounds. Quoted text is refused even where it would
    // read as a valid value, like "0.5" or "true". 1e300 is a finite double but lies past a
    // float's maximum of about 3.4e38.
    for (const auto& [eventId, id] : relays)
    {
        const auto before = parameter (id).getValue();

        for (const auto* value : values)
        {
            SCOPED_TRACE (std::string (eventId) + " " + value);
            const auto echoes = helper().eventsWithId (eventId).size();
            helper().send (Kind::pageMessage, { generation, R"({"eventId":")" + std::string (eventId)
                                                                + R"(","payload":{"eventType":"valueChanged","value":)" + value + "}}" });

            // The echo lets the page put its control back to the real value. It also shows that
            // the message has been dealt with, so the unchanged parameter checked next is not just
            // a matter of timing.
            ASSERT_TRUE (pumpUntil ([&] { return helper().eventsWithId (eventId).size() > echoes; })) << "the value in force is sent back";
            const auto echo = helper().eventsWithId (eventId).back().payload["value"];
            EXPECT_TRUE (std::isfinite ((double) echo));
            EXPECT_EQ (parameter (id).getValue(), before);
        }
    }

    EXPECT_EQ (hostView.changes, 0) << "the host heard of no change";

    // A number still goes through.
    helper().postMessage ("__juce__slidertemperature", object ({ { "eventType", "valueChanged" }, { "value", 1.5 } }));
    // Shows that hostView does count changes, which gives the 0 above its meaning.
    ASSERT_TRUE (pumpUntil ([&] { return hostView.changes == 1; }));
    EXPECT_NEAR (host.processor.params.temperature->get(), 1.5f, 1.0e-5f);
    host.processor.removeListener (&hostView);
}

TEST_F (RelayTest, HostChangesReachThePage)
{
    // setValueNotifyingHost takes a value from 0 to 1, so 1.5 is converted first; for the toggle
    // 1.0 simply means on.
    parameter ("temperature").setValueNotifyingHost (parameter ("temperature").convertTo0to1 (1.5f));
    parameter ("norest").setValueNotifyingHost (1.0f);
    // Two events from the attachment's first update and one for the change make three. The slider
    // was changed earlier, so its event has come through before this one.
    ASSERT_TRUE (pumpUntil ([&] { return helper().eventsWithId ("__juce__togglenorest").size() >= 3; }));

    EXPECT_NEAR ((double) helper().eventsWithId ("__juce__slidertemperature").back().payload["value"], 1.5, 1.0e-5);
    EXPECT_EQ ((bool) helper().eventsWithId ("__juce__togglenorest").back().payload["value"], true);
}

TEST (WebComboBoxParameterAttachment, SingleChoiceSendsANumber)
{
    // With a single choice the highest index is 0, so scaling index 0 to the range from 0 to 1
    // would divide 0 by 0.
    juce::AudioParameterChoice only ("model", "Model", { "No models" }, 0);
    pelk::WebComboBoxRelay relay ("model");
    Connected page (WebViewOptions().withNativeIntegrationEnabled().withOptionsFrom (relay));

    {
        const pelk::WebComboBoxParameterAttachment attachment (only, relay);
        ASSERT_TRUE (pumpUntil ([&] { return page.helper.events().size() >= 2; }));
    }

    const auto events = page.helper.events();
    EXPECT_EQ ((double) events[1].payload["value"], 0.0) << "not NaN, which is no JSON";
}

//==============================================================================
TEST (PageBridge, ClosesAtOnceWithWorkUnderwayAndLeavesNoThread)
{
    // A first thread makes ThreadSanitizer start its own, which must not count against us.
    std::thread ([] {}).join();
    const auto threadsBefore = threadCount();
    int calls = 0;
    std::optional<FakeHelper> helper;
    helper.emplace();

    // Held in an optional, like the helper, so that the bridge can be destroyed in the middle of
    // the test while the helper lives on to see the channel close.
    std::optional<PageBridge> bridge;
    bridge.emplace (WebViewOptions()
                        .withNativeIntegrationEnabled()
                        .withNativeFunction ("f", [&] (auto&, auto complete) { ++calls; complete (true); }),
                    helper->editorEnd(), helper->editorEnd());
    bridge->goToURL (PageBridge::getResourceProviderRoot());
    bridge->dragFileOut (juce::File ("/tmp/x.mid"), [] (bool) { ADD_FAILURE() << "no answer once the bridge has gone"; });
    ASSERT_TRUE (pumpUntil ([&] { return helper->generation() > 0; }));

    for (int i = 0; i < 100; ++i)
        helper->postMessage ("__juce__invoke", invoke ("f", {}, i));

    // Sleeps without pumping, so that messages can reach the bridge while the loop stands still.
    // The bridge is then destroyed with calls unhandled and a drag open.
    juce::Thread::sleep (20);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bridge.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "closing waits for nothing";

    // Work posted for the closed bridge finds it gone.
    pumpFor (200);
    // How many calls got through before the closing depends on timing, so there is just an upper
    // bound. The open drag has to stay silent as well, as its callback fails the test.
    EXPECT_LE (calls, 100);
    EXPECT_TRUE (pumpUntil ([&] { return helper->editorClosed(); }));
    helper.reset();
    // Polled, because a thread that has ended can stay listed for a moment.
    EXPECT_TRUE (pumpUntil ([&] { return threadCount() <= threadsBefore; })) << threadCount() << " > " << threadsBefore;
}
