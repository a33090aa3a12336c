// Runs under Xvfb: the helper's window embedded in a JUCE window shows a page of the bridge.
#include "WebAssets.h"
#include "WebViewComponent.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fstream>

namespace
{

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs && ! done(); waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return done();
}

/** User plus system CPU time of a process, in clock ticks. */
long cpuTicks (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), {});
    const auto fields = juce::StringArray::fromTokens (juce::String (text).fromLastOccurrenceOf (")", false, false), " ", "");
    return fields[12].getLargeIntValue() + fields[13].getLargeIntValue();   // utime, stime
}

/** What the X server shows in the area, read back from its frame buffer. */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

    if (display == nullptr)
        return image;

    if (auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int col = 0; col < area.getWidth(); ++col)
            {
                const auto pixel = XGetPixel (x, col, y);
                image.setPixelAt (col, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                        (juce::uint8) (pixel & 0xff)));
            }

        XDestroyImage (x);
    }

    XCloseDisplay (display);
    return image;
}

pelk::WebResource resourceOf (const std::string& text, const juce::String& mimeType)
{
    const auto* bytes = reinterpret_cast<const std::byte*> (text.data());
    return { std::vector<std::byte> (bytes, bytes + text.size()), mimeType };
}

const std::string testPage = R"page(<!doctype html>
<html><head><link rel="icon" href="data:,">
<script type="module">
  import { getNativeFunction } from "./index.js";
  getNativeFunction ("pageLoaded") ();
  // Leaving the bridge must be refused: the page stays and reports once more.
  location.assign (location.origin + "/elsewhere");
  setTimeout (() => getNativeFunction ("stillHere") (), 1000);
</script></head>
<body style="margin: 0; background: rgb(0, 160, 0)"></body></html>)page";

} // namespace

TEST (WebViewComponent, ShowsTheBridgePageAndEndsItsHelperWithTheWindow)
{
    bool loaded = false, stayed = false;
    const auto options = pelk::WebViewOptions()
                             .withNativeIntegrationEnabled()
                             .withNativeFunction ("stillHere", [&] (auto&, auto complete)
                                                  {
                                                      stayed = true;
                                                      complete (true);
                                                  })
                             .withNativeFunction ("pageLoaded", [&] (auto&, auto complete)
                                                  {
                                                      loaded = true;
                                                      complete (true);
                                                  })
                             .withResourceProvider ([] (const juce::String& path) -> std::optional<pelk::WebResource>
                                                    {
                                                        if (path == "/")
                                                            return resourceOf (testPage, "text/html");
                                                        if (path == "/index.js")
                                                            return resourceOf (std::string (WebAssets::index_js, (size_t) WebAssets::index_jsSize), "text/javascript");
                                                        return std::nullopt;
                                                    });

    // Hosts install an X error handler of their own. Without one, JUCE's window set-up on a bare
    // X server (no window manager has made the _NET_WM_PID atom yet) hits Xlib's fatal default.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::Component window;
    window.setBounds (40, 40, 400, 300);
    window.addToDesktop (0);
    window.setVisible (true);

    auto webView = std::make_unique<pelk::WebViewComponent> (options, juce::File (PELK_WEBVIEW_HELPER));
    window.addAndMakeVisible (*webView);
    webView->setBounds (window.getLocalBounds());
    webView->goToURL (webView->getResourceProviderRoot());

    const auto helper = webView->getHelperProcessId();
    ASSERT_NE (helper, 0) << "the helper started and gave its window";
    ASSERT_TRUE (pumpUntil ([&] { return loaded; }, 60000)) << "the page ran in the helper and called back";
    EXPECT_TRUE (pumpUntil ([&] { return stayed; }, 20000)) << "navigation outside the root was refused";

    // The page fills the window once painted.
    const auto centre = window.getScreenBounds().getCentre();
    juce::Image shot;
    pumpUntil ([&]
    {
        shot = grabScreen (window.getScreenBounds());
        const auto colour = shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2);
        return colour.getGreen() > 140 && colour.getRed() < 20 && colour.getBlue() < 20;
    }, 20000);

    const auto artefact = juce::File (PELK_TEST_ARTEFACTS).getChildFile ("webview.png");
    artefact.deleteFile();
    if (juce::FileOutputStream out (artefact); out.openedOk())
        juce::PNGImageFormat().writeImageToStream (shot, out);

    const auto colour = shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2);
    EXPECT_EQ (colour, juce::Colour (0, 160, 0)) << "at " << centre.toString() << ": " << colour.toString();

    // Idle: neither process keeps a core busy (a few percent of one core at most). Measured in
    // the blocking message loop a host runs, after JUCE's repaint timer has wound down; the
    // polling waits above cost CPU themselves. The loop stays stopped afterwards, which the
    // rest of the test does not need.
    const auto ticksPerSecond = sysconf (_SC_CLK_TCK);
    long ownTicks = 0, helperTicks = 0;
    juce::Timer::callAfterDelay (3000, [&]
    {
        ownTicks = -cpuTicks (getpid());
        helperTicks = -cpuTicks (helper);
    });
    juce::Timer::callAfterDelay (6000, [&]
    {
        ownTicks += cpuTicks (getpid());
        helperTicks += cpuTicks (helper);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_LT (ownTicks, ticksPerSecond * 3 / 10) << "editor side: " << ownTicks << " ticks in 3 s";
    EXPECT_LT (helperTicks, ticksPerSecond * 3 / 10) << "helper: " << helperTicks << " ticks in 3 s";

    webView.reset();
    EXPECT_EQ (kill (helper, 0), -1) << "the helper ended with the web view";
}
