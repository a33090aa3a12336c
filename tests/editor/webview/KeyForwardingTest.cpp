// Runs under Xvfb: a plain X window stands in for the host and holds the web view, as a host
// holds a plug-in's editor; keys are typed with a real keyboard (xdotool). Keys typed in the page
// reach the host's window unless a text field of the page has focus; a focused control of the
// page keeps the keys it acts on. What the editor tells its helper is checked on its own with a
// stand-in helper.
#include "FakeHelper.h"
#include "FixedWebBrowserComponent.h"
#include "WebViewFixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using pelk::test::pumpUntil;

namespace
{

/** A text field, a focusable control that acts on ArrowUp, and room for the body. Every key
    event the page sees is reported; the focus is reported as the page controller does. */
const std::string keysPage = R"page(<!doctype html>
<html><head><link rel="icon" href="data:,">
<style>body { margin: 0; height: 100vh; } #field { position: absolute; left: 10px; top: 10px; width: 120px; }
#control { position: absolute; left: 10px; top: 60px; width: 120px; height: 30px; background: #345; }</style>
<script type="module">
  import * as Juce from "./index.js";
  const seen = Juce.getNativeFunction ("seen");
  const setTextInputFocused = Juce.getNativeFunction ("setTextInputFocused");
  for (const type of ["keydown", "keyup"])
    document.addEventListener (type, (event) => seen (type, event.key, event.target.id || "body"), true);
  const isTextField = (element) => element instanceof HTMLInputElement
      && ! ["button", "checkbox", "radio", "range", "submit"].includes (element.type);
  const report = () => setTextInputFocused (isTextField (document.activeElement));
  document.addEventListener ("focusin", report);
  document.addEventListener ("focusout", () => setTimeout (report));
  document.addEventListener ("focusin", () => setTimeout (() => Juce.getNativeFunction ("focused") (document.activeElement.id)));
  Juce.getNativeFunction ("ready") ();
</script></head>
<body><input id="field" type="text"><div id="control" tabindex="0"></div></body></html>)page";

/** A top-level X window of another client, as a host's window is, that records its keys. */
class StandInHost
{
public:
    StandInHost (int x, int y, int width, int height) : display (XOpenDisplay (nullptr))
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, 0, 0, 0);
        XSelectInput (display, window, KeyPressMask | KeyReleaseMask);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~StandInHost()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    /** Keys received so far, as "down:space" or "up:a". */
    std::vector<std::string> keys()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == KeyPress || event.type == KeyRelease)
            {
                const auto* name = XKeysymToString (XLookupKeysym (&event.xkey, 0));
                received.push_back (std::string (event.type == KeyPress ? "down:" : "up:") + (name != nullptr ? name : "?"));
            }
        }

        return received;
    }

    void clear() { keys(); received.clear(); }

    /** Gives the window the keyboard focus, as a window manager does for the host's window. */
    void focus()
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    Display* const display;
    Window window = 0;

private:
    std::vector<std::string> received;
};

/** One editor: a stand-in host window holding a web view on the real helper with the keys page. */
struct HostedPage
{
    HostedPage (juce::Point<int> at)
        : host (at.x, at.y, 400, 300),
          webView (pelk::WebViewOptions()
                       .withNativeIntegrationEnabled()
                       .withNativeFunction ("ready", [this] (auto&, auto complete) { ready = true; complete (true); })
                       .withNativeFunction ("seen", [this] (const juce::Array<juce::var>& a, auto complete)
                                            {
                                                seen.push_back ((a[0].toString() + ":" + a[1].toString() + "@" + a[2].toString()).toStdString());
                                                complete (true);
                                            })
                       .withNativeFunction ("focused", [this] (const juce::Array<juce::var>& a, auto complete)
                                            {
                                                focused = a[0].toString();
                                                complete (true);
                                            })
                       .withNativeFunction ("setTextInputFocused", [this] (const juce::Array<juce::var>& a, auto complete)
                                            {
                                                webView.setTextInputFocused ((bool) a[0]);
                                                complete (true);
                                            })
                       .withResourceProvider (pelk::test::servePages ({ { "/", keysPage } })),
                   pelk::test::realHelper()),
          origin (at)
    {
        editor.setBounds (0, 0, 400, 300);
        editor.addAndMakeVisible (webView);
        webView.setBounds (editor.getLocalBounds());
        editor.addToDesktop (0, (void*) (juce::pointer_sized_uint) host.window);
        editor.setVisible (true);
        webView.goToURL (webView.getResourceProviderRoot());
    }

    ~HostedPage() { editor.removeFromDesktop(); }

    bool waitUntilReady() { return pumpUntil ([this] { return ready && webView.isShowingHelperWindow(); }, 60000); }

    StandInHost host;
    juce::Component editor;
    pelk::FixedWebBrowserComponent webView;
    juce::Point<int> origin;
    bool ready = false;
    std::vector<std::string> seen;
    juce::String focused;   // the id of the element that last took the focus
};

bool xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    auto command = arguments;
    command.insert (0, "xdotool");
    return process.start (command) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

class KeyForwardingTest : public testing::Test
{
protected:
    // A host's own X error handler, as in the other tests of the web view.
    static void SetUpTestSuite() { XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); }

    static void click (HostedPage& page, int x, int y)
    {
        xdotool ({ "mousemove", juce::String (page.origin.x + x), juce::String (page.origin.y + y), "click", "1" });
        pumpUntil ([] { return false; }, 300);   // the page's focus report comes back over the channel
    }

    /** Types keys (xdotool's key commands), then waits until the host has every press and
        release, or a while when none is expected there. */
    static void type (HostedPage& page, const juce::StringArray& keys, size_t atHost)
    {
        page.host.clear();
        page.seen.clear();
        ASSERT_TRUE (xdotool (keys));

        if (atHost > 0)
            pumpUntil ([&] { return page.host.keys().size() >= atHost; }, 60000);
        else
            pumpUntil ([] { return false; }, 500);
    }
};

using Keys = std::vector<std::string>;

} // namespace

TEST_F (KeyForwardingTest, KeysGoToTheHostUnlessATextFieldOfThePageHasFocus)
{
    HostedPage page ({ 40, 40 });
    ASSERT_TRUE (page.waitUntilReady());
    page.host.focus();

    click (page, 300, 250);   // the body
    type (page, { "key", "space" }, 2);
    EXPECT_EQ (page.host.keys(), (Keys { "down:space", "up:space" }));
    EXPECT_EQ (page.seen, Keys {}) << "the page sees no key that went to the host";

    click (page, 40, 20);   // the text field
    ASSERT_TRUE (pumpUntil ([&] { return page.webView.isTextInputFocused(); }, 60000));
    type (page, { "key", "a", "1" }, 0);
    EXPECT_EQ (page.host.keys(), Keys {});
    EXPECT_EQ (page.seen, (Keys { "keydown:a@field", "keyup:a@field", "keydown:1@field", "keyup:1@field" }));

    // Compact to expanded keeps the state.
    page.editor.setSize (600, 400);
    page.webView.setBounds (page.editor.getLocalBounds());
    type (page, { "key", "b" }, 0);
    EXPECT_EQ (page.seen, (Keys { "keydown:b@field", "keyup:b@field" }));

    click (page, 300, 250);   // leaves the field
    ASSERT_TRUE (pumpUntil ([&] { return ! page.webView.isTextInputFocused(); }, 60000));
    type (page, { "key", "space", "keydown", "ctrl", "key", "s", "keyup", "ctrl" }, 6);
    EXPECT_EQ (page.host.keys(), (Keys { "down:space", "up:space", "down:Control_L", "down:s", "up:s", "up:Control_L" }))
        << "a chord reaches the host whole";
    EXPECT_EQ (page.seen, Keys {});

    // A key held while the focus moves into the field is released where it was pressed. The
    // server's key repeat would type into the field meanwhile, as it does for any held key.
    XAutoRepeatOff (page.host.display);
    type (page, { "keydown", "space" }, 1);
    click (page, 40, 20);
    type (page, { "keyup", "space" }, 1);
    XAutoRepeatOn (page.host.display);
    EXPECT_EQ (page.host.keys(), Keys { "up:space" });
    EXPECT_EQ (page.seen, Keys {});
}

TEST_F (KeyForwardingTest, AFocusedControlKeepsItsOwnKeysAndTheHostGetsTheRest)
{
    HostedPage page ({ 40, 40 });
    ASSERT_TRUE (page.waitUntilReady());
    page.host.focus();
    click (page, 50, 75);   // the control
    ASSERT_TRUE (pumpUntil ([&] { return page.focused == "control"; }, 60000));

    struct Case
    {
        juce::StringArray keys;
        Keys atHost, atPage;
    };

    const Case cases[] = {
        { { "key", "Up" }, {}, { "keydown:ArrowUp@control", "keyup:ArrowUp@control" } },
        { { "key", "End" }, {}, { "keydown:End@control", "keyup:End@control" } },
        { { "key", "space" }, { "down:space", "up:space" }, {} },
        { { "keydown", "ctrl", "key", "Up", "keyup", "ctrl" }, { "down:Control_L", "down:Up", "up:Up", "up:Control_L" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys.joinIntoString (" "));
        type (page, c.keys, c.atHost.size());
        EXPECT_EQ (page.host.keys(), c.atHost);
        EXPECT_EQ (page.seen, c.atPage);
    }
}

TEST_F (KeyForwardingTest, TwoEditorsEachFollowTheirOwnPage)
{
    HostedPage first ({ 40, 40 });
    HostedPage second ({ 480, 40 });
    ASSERT_TRUE (first.waitUntilReady());
    ASSERT_TRUE (second.waitUntilReady());

    first.host.focus();
    click (first, 40, 20);   // the first page's text field
    ASSERT_TRUE (pumpUntil ([&] { return first.webView.isTextInputFocused(); }, 60000));

    second.host.focus();
    click (second, 300, 250);
    type (second, { "key", "space" }, 2);
    EXPECT_EQ (second.host.keys(), (Keys { "down:space", "up:space" }));
    EXPECT_EQ (second.seen, Keys {});

    first.host.focus();
    click (first, 40, 20);
    type (first, { "key", "a" }, 0);
    EXPECT_EQ (first.host.keys(), Keys {});
    EXPECT_EQ (first.seen, (Keys { "keydown:a@field", "keyup:a@field" }));
}

TEST_F (KeyForwardingTest, TheHelperLearnsTheEditorsWindowAndThePagesFocusFromTheEditor)
{
    using pelk::channel::Kind;
    pelk::test::FakeHelper helper (false);
    pelk::FixedWebBrowserComponent webView (pelk::WebViewOptions(), [&] { return pelk::WebViewComponent::Helper { helper.editorEnd(), helper.editorEnd(), 0 }; });
    juce::Component editor;
    editor.setBounds (40, 40, 400, 300);
    editor.addAndMakeVisible (webView);
    webView.setBounds (editor.getLocalBounds());

    /** The last report the helper got, as (window, text field focused), once a new one says
        what is expected or the wait ends. A window event may repeat a report, late on a loaded
        machine, so the first new report is not always the one the step made. */
    auto reports = 0u;
    const auto lastReport = [&]
    {
        const auto frames = helper.framesOf (Kind::keyForwarding);
        return frames.empty() ? std::pair { 0u, 0u } : std::pair { *frames.back().number (0), *frames.back().number (1) };
    };
    const auto nextReport = [&] (std::pair<unsigned, unsigned> expected)
    {
        pelk::test::pumpUntil ([&] { return helper.framesOf (Kind::keyForwarding).size() > reports && lastReport() == expected; });
        reports = (unsigned) helper.framesOf (Kind::keyForwarding).size();
        return lastReport();
    };

    webView.setTextInputFocused (true);
    pelk::test::pumpFor (200);
    EXPECT_TRUE (helper.framesOf (Kind::keyForwarding).empty()) << "nothing is sent before the editor has a window";
    EXPECT_TRUE (webView.isTextInputFocused());

    editor.addToDesktop (0);
    editor.setVisible (true);
    const auto window = (unsigned) (juce::pointer_sized_uint) editor.getPeer()->getNativeHandle();
    EXPECT_EQ (nextReport ({ window, 1u }), std::pair (window, 1u)) << "the focus stored before applies once the window is known";
    EXPECT_EQ (webView.getKeyView(), window);

    webView.setTextInputFocused (false);
    EXPECT_EQ (nextReport ({ window, 0u }), std::pair (window, 0u));

    webView.setTextInputFocused (true);
    EXPECT_EQ (nextReport ({ window, 1u }), std::pair (window, 1u));
    editor.setSize (600, 400);
    webView.setBounds (editor.getLocalBounds());
    EXPECT_EQ (nextReport ({ window, 1u }), std::pair (window, 1u)) << "a resize keeps the state";

    editor.setVisible (false);
    EXPECT_EQ (nextReport ({ window, 0u }), std::pair (window, 0u)) << "an unloaded page has no focused field";
    EXPECT_FALSE (webView.isTextInputFocused());
    editor.removeFromDesktop();
}
