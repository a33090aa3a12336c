#include "PageClient.h"
#include "TestHost.h"
#include "WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <dirent.h>

using pelk::PageBridge;
using pelk::WebViewOptions;
using pelk::test::PageClient;
using pelk::test::pumpFor;
using pelk::test::pumpUntil;

namespace
{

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

pelk::WebResource textResource (const std::string& text, const juce::String& mimeType)
{
    pelk::WebResource resource;
    for (auto c : text)
        resource.data.push_back ((std::byte) c);

    resource.mimeType = mimeType;
    return resource;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}

juce::var invoke (const juce::String& name, juce::Array<juce::var> params, int resultId)
{
    return object ({ { "name", name }, { "params", params }, { "resultId", resultId } });
}

} // namespace

//==============================================================================
TEST (PageBridge, RootIsLoopbackWithARandomToken)
{
    const PageBridge first ({});
    const PageBridge second ({});

    PageClient a (first), b (second);
    ASSERT_NE (a.port, 0) << "root has the form http://127.0.0.1:PORT/<32 hex digits>/";
    EXPECT_NE (a.port, b.port);
    EXPECT_NE (a.rootPath, b.rootPath);
}

TEST (PageBridge, RefusesRequestsOutsideTheAccessRules)
{
    int served = 0;
    int posted = 0;
    const auto options = WebViewOptions()
                             .withNativeIntegrationEnabled()
                             .withResourceProvider ([&] (const juce::String&) -> std::optional<pelk::WebResource>
                                                    {
                                                        ++served;
                                                        return textResource ("page", "text/html");
                                                    })
                             .withEventListener ("ping", [&] (const juce::var&) { ++posted; });
    PageBridge bridge (options);
    PageClient page (bridge);
    page.openSession();
    ASSERT_FALSE (page.session.empty());

    const auto postTarget = "__juce__/post?session=" + page.session + "&seq=";
    const std::string ping = R"({"eventId":"ping","payload":1})";
    const std::string otherToken (32, 'a');

    struct Case
    {
        const char* what;
        std::function<PageClient::Reply()> send;
        int status;
    };

    const std::vector<Case> cases {
        { "no token", [&] { return page.get ("//index.html"); }, 404 },
        { "bare root", [&] { return page.get ("//"); }, 404 },
        { "wrong token", [&] { return page.get ("//" + otherToken + "/index.html"); }, 404 },
        { "token without its slash", [&] { return page.get ("//" + page.rootPath.substr (1, 32)); }, 404 },
        { "wrong Host", [&] { return page.get ("index.html", { { "Host", "localhost:" + std::to_string (page.port) } }); }, 421 },
        { "rebound Host", [&] { return page.get ("index.html", { { "Host", "evil.example" } }); }, 421 },
        { "cross-origin POST", [&] { return page.post (postTarget + "0", ping, { { "Origin", "http://evil.example" } }); }, 403 },
        { "POST from another port", [&] { return page.post (postTarget + "0", ping, { { "Origin", "http://127.0.0.1:1" } }); }, 403 },
        { "POST without Origin", [&] { return page.post (postTarget + "0", ping, { { "Origin", "" } }); }, 403 },
        { "headers over 16 KiB", [&] { return page.get ("index.html", { { "X-A", std::string (6000, 'a') }, { "X-B", std::string (6000, 'b') }, { "X-C", std::string (6000, 'c') } }); }, 431 },
        { "body over 1 MiB", [&] { return page.post (postTarget + "0", std::string (1024 * 1024 + 1, ' ')); }, 413 },
        { "POST to an unknown session", [&] { return page.post ("__juce__/post?session=999&seq=0", ping); }, 404 },
        { "POST without a sequence number", [&] { return page.post ("__juce__/post?session=" + page.session, ping); }, 404 },
        { "events of an unknown session", [&] { return page.get ("__juce__/events?session=999"); }, 404 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reply = c.send();
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.body.find (page.rootPath.substr (1, 32)), std::string::npos) << "the token is never echoed";
        EXPECT_EQ (reply.headers.count ("Access-Control-Allow-Origin"), 0u);
    }

    pumpFor (200); // gives refused work the chance to arrive wrongly
    EXPECT_EQ (served, 0);
    EXPECT_EQ (posted, 0);

    // The same requests within the rules go through.
    const auto reply = page.get ("index.html");
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (served, 1);
    EXPECT_EQ (page.post (postTarget + "0", ping).status, 204);
    EXPECT_TRUE (pumpUntil ([&] { return posted == 1; }));
}

TEST (PageBridge, EveryAnswerForbidsCachingAndAllowsNoOtherOrigin)
{
    const PageBridge bridge (WebViewOptions().withNativeIntegrationEnabled().withResourceProvider (
        [] (const juce::String& path) -> std::optional<pelk::WebResource>
        {
            if (path == "/missing")
                return std::nullopt;

            return textResource ("x", "text/plain");
        }));
    PageClient page (bridge);

    for (const auto& target : { "page", "missing", "check_native_interop.js", "//nothing" })
    {
        SCOPED_TRACE (target);
        const auto reply = page.get (target);
        EXPECT_EQ (reply.headers.count ("Cache-Control"), 1u);
        EXPECT_EQ (reply.headers.find ("Cache-Control")->second, "no-store");

        for (const auto& [name, value] : reply.headers)
            EXPECT_FALSE (juce::String (name).startsWithIgnoreCase ("Access-Control")) << name;
    }
}

TEST (PageBridge, ResourceProviderGetsTheEscapedPathAndQuery)
{
    std::vector<juce::String> asked;
    const PageBridge bridge (WebViewOptions().withResourceProvider (
        [&] (const juce::String& path) -> std::optional<pelk::WebResource>
        {
            EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
            asked.push_back (path);

            if (path.startsWith ("/none"))
                return std::nullopt;

            return textResource ("body of " + path.toStdString(), "text/css");
        }));
    PageClient page (bridge);

    const auto found = page.get ("themes/My%20Theme.css?x=1&y=%2B");
    EXPECT_EQ (found.status, 200);
    EXPECT_EQ (found.body, "body of /themes/My%20Theme.css?x=1&y=%2B");
    EXPECT_EQ (found.headers.find ("Content-Type")->second, "text/css");

    EXPECT_EQ (page.get ("").body, "body of /");
    EXPECT_EQ (page.get ("none.js").status, 404);
    EXPECT_EQ (asked, (std::vector<juce::String> { "/themes/My%20Theme.css?x=1&y=%2B", "/", "/none.js" }));
}

TEST (PageBridge, PreambleDefinesTheBackendBeforeTheLibrary)
{
    const auto options = WebViewOptions()
                             .withNativeIntegrationEnabled()
                             .withNativeFunction ("getScale", [] (auto&, auto complete) { complete (1); })
                             .withInitialisationData ("__juce__sliders", "temperature")
                             .withInitialisationData ("__juce__sliders", "topp")
                             .withEventListener ("themeChanged", [] (const juce::var&) {});
    const PageBridge bridge (options);
    PageClient page (bridge);

    const auto first = page.get ("check_native_interop.js");
    const auto second = page.get ("check_native_interop.js");
    EXPECT_EQ (first.headers.find ("Content-Type")->second, "text/javascript");

    const auto preambleEnd = first.body.find ("if (\n  typeof window.__JUCE__");
    ASSERT_NE (preambleEnd, std::string::npos) << "the library follows the preamble";
    const auto preamble = first.body.substr (0, preambleEnd);

    EXPECT_NE (preamble.find ("window.__JUCE__ = {"), std::string::npos);
    EXPECT_NE (preamble.find (R"("__juce__platform": ["linux"])"), std::string::npos);
    EXPECT_NE (preamble.find (R"("__juce__functions": ["getScale"])"), std::string::npos);
    EXPECT_NE (preamble.find (R"("__juce__sliders": ["temperature", "topp"])"), std::string::npos);
    EXPECT_NE (preamble.find (R"("__juce__toggles": [])"), std::string::npos);
    EXPECT_NE (preamble.find (R"("__juce__registeredGlobalEventIds": ["themeChanged"])"), std::string::npos);
    EXPECT_NE (preamble.find ("const root = \"" + page.rootPath + "\""), std::string::npos);

    const auto sessionOf = [] (const std::string& script)
    {
        const auto at = script.find ("const session = ");
        return script.substr (at, script.find (';', at) - at);
    };
    EXPECT_NE (sessionOf (first.body), sessionOf (second.body)) << "each page load gets a session of its own";
}

TEST (PageBridge, WithoutNativeIntegrationThereIsNoBackend)
{
    int posted = 0;
    const PageBridge bridge (WebViewOptions().withEventListener ("ping", [&] (const juce::var&) { ++posted; }));
    PageClient page (bridge);

    const auto script = page.get ("check_native_interop.js").body;
    EXPECT_EQ (script.find ("const session"), std::string::npos);
    EXPECT_NE (script.find ("typeof window.__JUCE__"), std::string::npos);
    EXPECT_EQ (page.post ("__juce__/post?session=1&seq=0", R"({"eventId":"ping"})").status, 404);
    EXPECT_EQ (page.get ("__juce__/events?session=1").status, 404);
    EXPECT_EQ (posted, 0);
}

//==============================================================================
TEST (PageBridge, MessagesAreHandledInSequenceWhateverTheArrivalOrder)
{
    std::vector<int> handled;
    PageBridge bridge (WebViewOptions().withNativeIntegrationEnabled().withEventListener (
        "step", [&] (const juce::var& payload)
        {
            EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
            handled.push_back ((int) payload);
        }));
    PageClient page (bridge);
    page.openSession();

    for (int seq : { 3, 1, 4, 0, 2 })
        EXPECT_EQ (page.postMessage ((std::uint64_t) seq, "step", seq).status, 204);

    // Nothing may run ahead of a gap: 6 waits for 5.
    EXPECT_EQ (page.postMessage (6, "step", 6).status, 204);
    pumpUntil ([&] { return handled.size() >= 5; });
    pumpFor (200);
    EXPECT_EQ (handled, (std::vector<int> { 0, 1, 2, 3, 4 }));

    EXPECT_EQ (page.postMessage (5, "step", 5).status, 204);
    pumpUntil ([&] { return handled.size() >= 7; });
    EXPECT_EQ (handled, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));

    EXPECT_EQ (page.postMessage (3, "step", 33).status, 409) << "a number already handled";
    EXPECT_EQ (page.postMessage (9, "step", 9).status, 204);
    EXPECT_EQ (page.postMessage (9, "step", 99).status, 409) << "a number already waiting";
}

TEST (PageBridge, UnreadableMessagesAreSkippedWithoutStallingTheSequence)
{
    std::vector<int> handled;
    PageBridge bridge (WebViewOptions().withNativeIntegrationEnabled().withEventListener (
        "step", [&] (const juce::var& payload) { handled.push_back ((int) payload); }));
    PageClient page (bridge);
    page.openSession();

    const auto target = "__juce__/post?session=" + page.session + "&seq=";
    EXPECT_EQ (page.post (target + "0", "not json {").status, 204);
    EXPECT_EQ (page.post (target + "1", R"({"payload":1})").status, 204);
    EXPECT_EQ (page.post (target + "2", R"({"eventId":"__juce__invoke","payload":{"name":"x"}})").status, 204);
    EXPECT_EQ (page.postMessage (3, "step", 3).status, 204);
    EXPECT_TRUE (pumpUntil ([&] { return handled == std::vector<int> { 3 }; }));
}

//==============================================================================
TEST (PageBridge, EveryNativeCallIsAnsweredExactlyOnceToItsOwnPage)
{
    WebViewOptions::NativeFunctionCompletion kept;
    std::thread lateAnswer;

    const auto options =
        WebViewOptions()
            .withNativeIntegrationEnabled()
            .withNativeFunction ("echo", [] (const juce::Array<juce::var>& params, auto complete) { complete (params); })
            .withNativeFunction ("twice", [] (auto&, auto complete) { complete ("first"); complete ("second"); })
            .withNativeFunction ("dropped", [] (auto&, auto) {})
            .withNativeFunction ("later", [&] (auto&, auto complete) { kept = complete; })
            .withNativeFunction ("undefined", [] (auto&, auto complete) { complete (juce::var::undefined()); });
    PageBridge bridge (options);

    PageClient page (bridge), otherPage (bridge);
    page.openSession();
    page.connectEvents();
    otherPage.openSession();
    otherPage.connectEvents();

    struct Case
    {
        const char* name;
        juce::var expected;
    };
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
        const juce::Array<juce::var> params = i == 0 ? juce::Array<juce::var> { 1, "two", true } : juce::Array<juce::var>();
        EXPECT_EQ (page.postMessage (i, "__juce__invoke", invoke (cases[i].name, params, (int) i + 100)).status, 204);
    }

    ASSERT_TRUE (pumpUntil ([&] { return kept != nullptr; }));
    lateAnswer = std::thread ([&] { kept ("from another thread"); kept ("again"); });
    lateAnswer.join();
    kept = nullptr;

    ASSERT_TRUE (pumpUntil ([&] { return page.eventsWithId ("__juce__complete").size() >= cases.size(); }))
        << page.events().size();
    pumpFor (200);
    const auto completions = page.eventsWithId ("__juce__complete");
    ASSERT_EQ (completions.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto& reply = completions[i].payload;
        EXPECT_EQ ((int) reply["promiseId"], (int) i + 100);
        EXPECT_EQ (juce::JSON::toString (reply["result"]), juce::JSON::toString (cases[i].expected));
    }

    EXPECT_TRUE (otherPage.eventsWithId ("__juce__complete").empty()) << "answers go to the calling page only";
}

TEST (PageBridge, EventsReachConnectedPagesOnlyAndAreNeverReplayed)
{
    PageBridge bridge (WebViewOptions().withNativeIntegrationEnabled());
    PageClient early (bridge), late (bridge);
    early.openSession();
    late.openSession();
    early.connectEvents();

    bridge.emitEventIfBrowserIsVisible ("scaleChanged", object ({ { "root", 2 }, { "mask", 2741 } }));
    bridge.setBrowserVisible (false);
    bridge.emitEventIfBrowserIsVisible ("scaleChanged", "while hidden");
    bridge.setBrowserVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return early.events().size() == 1; }));

    late.connectEvents();
    bridge.emitEventIfBrowserIsVisible ("liveViewChanged", "after");
    ASSERT_TRUE (pumpUntil ([&] { return late.events().size() == 1 && early.events().size() == 2; }));
    pumpFor (200);

    const auto first = early.events();
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[0].id, "scaleChanged");
    EXPECT_EQ ((int) first[0].payload["mask"], 2741);
    EXPECT_EQ (first[1].id, "liveViewChanged");

    const auto second = late.events();
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (second[0].payload.toString(), "after");

    PageClient duplicate (bridge);
    duplicate.session = early.session;
    EXPECT_EQ (duplicate.get ("__juce__/events?session=" + early.session).status, 404) << "one stream per page";
}

//==============================================================================
class RelayTest : public testing::Test
{
protected:
    pelk::test::TestHost host;
    pelk::WebSliderRelay slider { "temperature" };
    pelk::WebToggleButtonRelay toggle { "norest" };
    pelk::WebComboBoxRelay comboBox { "exportbars" };
    std::optional<PageBridge> bridge;
    std::optional<pelk::WebSliderParameterAttachment> sliderAttachment;
    std::optional<pelk::WebToggleButtonParameterAttachment> toggleAttachment;
    std::optional<pelk::WebComboBoxParameterAttachment> comboBoxAttachment;

    void SetUp() override
    {
        bridge.emplace (WebViewOptions()
                            .withNativeIntegrationEnabled()
                            .withOptionsFrom (slider)
                            .withOptionsFrom (toggle)
                            .withOptionsFrom (comboBox));
        sliderAttachment.emplace (parameter ("temperature"), slider);
        toggleAttachment.emplace (parameter ("norest"), toggle);
        comboBoxAttachment.emplace (parameter ("exportbars"), comboBox);
    }

    void TearDown() override
    {
        comboBoxAttachment.reset();
        toggleAttachment.reset();
        sliderAttachment.reset();
        bridge.reset();
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *host.processor.parameters.getParameter (id); }
};

TEST_F (RelayTest, InitialUpdateSendsPropertiesThenValue)
{
    PageClient page (*bridge);
    page.openSession();
    page.connectEvents();

    const auto script = page.get ("check_native_interop.js").body;
    EXPECT_NE (script.find (R"("__juce__sliders": ["temperature"])"), std::string::npos);
    EXPECT_NE (script.find (R"("__juce__toggles": ["norest"])"), std::string::npos);
    EXPECT_NE (script.find (R"("__juce__comboBoxes": ["exportbars"])"), std::string::npos);

    parameter ("exportbars").setValueNotifyingHost (parameter ("exportbars").convertTo0to1 (3.0f));
    pumpUntil ([&] { return page.events().size() == 1; });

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

    for (size_t i = 0; i < cases.size(); ++i)
        page.postMessage (i, cases[i].eventId, object ({ { "eventType", "requestInitialUpdate" } }));

    ASSERT_TRUE (pumpUntil ([&] { return page.events().size() >= 1 + 2 * cases.size(); }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.eventId);
        const auto events = page.eventsWithId (c.eventId);
        ASSERT_GE (events.size(), 2u);
        const auto& properties = events[events.size() - 2].payload;
        const auto& value = events.back().payload;
        EXPECT_EQ (properties["eventType"].toString(), "propertiesChanged");
        EXPECT_EQ (juce::JSON::toString (properties[c.property]), juce::JSON::toString (c.propertyValue));
        EXPECT_EQ (value["eventType"].toString(), "valueChanged");
        EXPECT_NEAR ((double) value["value"], (double) c.value, 1.0e-6);
    }

    const auto sliderProperties = page.eventsWithId ("__juce__slidertemperature")[0].payload;
    EXPECT_NEAR ((double) sliderProperties["start"], 0.1, 1.0e-6);
    EXPECT_EQ ((int) sliderProperties["parameterIndex"], parameter ("temperature").getParameterIndex());
    EXPECT_NEAR ((double) sliderProperties["interval"], 0.01, 1.0e-6);
}

TEST_F (RelayTest, PageChangesSetTheParameterAndAreEchoedBack)
{
    PageClient page (*bridge);
    page.openSession();
    page.connectEvents();

    page.postMessage (0, "__juce__slidertemperature", object ({ { "eventType", "valueChanged" }, { "value", 1.234 } }));
    page.postMessage (1, "__juce__togglenorest", object ({ { "eventType", "valueChanged" }, { "value", true } }));
    page.postMessage (2, "__juce__comboBoxexportbars", object ({ { "eventType", "valueChanged" }, { "value", 0.25 } }));
    ASSERT_TRUE (pumpUntil ([&] { return page.events().size() >= 3; }));

    EXPECT_NEAR (host.processor.params.temperature->get(), 1.23f, 1.0e-5f);
    EXPECT_TRUE (host.processor.params.norest->get());
    EXPECT_EQ (host.processor.params.exportbars->getIndex(), 1);

    // The page hears the value as the parameter took it: snapped to its steps.
    EXPECT_NEAR ((double) page.eventsWithId ("__juce__slidertemperature").back().payload["value"], 1.23, 1.0e-5);
    EXPECT_EQ ((bool) page.eventsWithId ("__juce__togglenorest").back().payload["value"], true);
    EXPECT_NEAR ((double) page.eventsWithId ("__juce__comboBoxexportbars").back().payload["value"], 0.25, 1.0e-6);

    // Every value of a drag reaches the host.
    const auto changesBefore = host.parameterChanges.size();
    page.postMessage (3, "__juce__slidertemperature", object ({ { "eventType", "sliderDragStarted" } }));
    page.postMessage (4, "__juce__slidertemperature", object ({ { "eventType", "valueChanged" }, { "value", 0.5 } }));
    page.postMessage (5, "__juce__slidertemperature", object ({ { "eventType", "valueChanged" }, { "value", 0.6 } }));
    page.postMessage (6, "__juce__slidertemperature", object ({ { "eventType", "sliderDragEnded" } }));
    ASSERT_TRUE (pumpUntil ([&] { return host.parameterChanges.size() == changesBefore + 2; }));
    EXPECT_NEAR (host.processor.params.temperature->get(), 0.6f, 1.0e-5f);
}

TEST_F (RelayTest, HostChangesReachThePage)
{
    PageClient page (*bridge);
    page.openSession();
    page.connectEvents();

    parameter ("temperature").setValueNotifyingHost (parameter ("temperature").convertTo0to1 (1.5f));
    parameter ("norest").setValueNotifyingHost (1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return page.events().size() >= 2; }));

    EXPECT_NEAR ((double) page.eventsWithId ("__juce__slidertemperature").back().payload["value"], 1.5, 1.0e-5);
    EXPECT_EQ ((bool) page.eventsWithId ("__juce__togglenorest").back().payload["value"], true);
}

TEST (WebComboBoxParameterAttachment, SingleChoiceSendsANumber)
{
    juce::AudioParameterChoice only ("model", "Model", { "No models" }, 0);
    pelk::WebComboBoxRelay relay ("model");
    PageBridge bridge (WebViewOptions().withNativeIntegrationEnabled().withOptionsFrom (relay));
    PageClient page (bridge);
    page.openSession();
    page.connectEvents();

    {
        const pelk::WebComboBoxParameterAttachment attachment (only, relay);
        ASSERT_TRUE (pumpUntil ([&] { return page.events().size() >= 2; }));
    }

    const auto events = page.events();
    EXPECT_EQ ((double) events[1].payload["value"], 0.0) << "not NaN, which is no JSON";
}

//==============================================================================
TEST (PageBridge, ClosesWithAPageConnectedAndLeavesNoThread)
{
    // A first thread makes ThreadSanitizer start its own, which must not count against us.
    std::thread ([] {}).join();
    const auto threadsBefore = threadCount();
    int calls = 0;

    {
        std::optional<PageBridge> bridge;
        bridge.emplace (WebViewOptions()
                            .withNativeIntegrationEnabled()
                            .withNativeFunction ("f", [&] (auto&, auto complete) { ++calls; complete (true); })
                            .withResourceProvider ([] (const juce::String&) { return std::optional<pelk::WebResource>(); }));
        PageClient page (*bridge);
        page.openSession();
        page.connectEvents();

        // A GET stuck waiting for the message thread while the bridge closes.
        std::thread waitingGet ([&]
        {
            httplib::Client client ("127.0.0.1", page.port);
            client.Get ((page.rootPath + "page.html").c_str(), { { "Host", page.host } });
        });

        page.postMessage (0, "__juce__invoke", invoke ("f", {}, 1));
        juce::Thread::sleep (100);
        bridge.reset();
        waitingGet.join();

        // Work posted for the closed bridge finds it gone.
        pumpFor (200);
        EXPECT_LE (calls, 1);
    }

    EXPECT_TRUE (pumpUntil ([&] { return threadCount() <= threadsBefore; })) << threadCount() << " > " << threadsBefore;
}
