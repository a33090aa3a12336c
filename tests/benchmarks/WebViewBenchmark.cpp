// Times of the page's channel in the real helper, under an X server (run it with xvfb-run -a):
// opening the web view until the page has painted, and how long the message thread was held
// meanwhile; a native call's round trip as the page sees it; an event's delivery to the page
// and the page's answer back. A program run by hand, not a test.
//   webview_benchmark HELPER [count]
#include "BlockingMeter.h"
#include "WebAssets.h"
#include "WebViewComponent.h"

#include <algorithm>
#include <iostream>

namespace
{

void ignoreXErrors();

// The page awaits each echo before the next, so one call is under way at a time, and sends all
// times in a single "results" call. The two nested animation frames put "painted" after a frame
// has been through the renderer; the first callback alone would run before it.
const std::string page = R"page(<!doctype html>
<html><head><link rel="icon" href="data:,">
<script type="module">
  import * as Juce from "./index.js";
  const echo = Juce.getNativeFunction ("echo");
  const results = Juce.getNativeFunction ("results");
  const ack = Juce.getNativeFunction ("ack");
  window.__JUCE__.backend.addEventListener ("tick", (i) => ack (i));
  window.__JUCE__.backend.addEventListener ("roundTrips", async (count) => {
    const times = [];
    for (let i = 0; i < count; ++i) {
      const start = performance.now ();
      await echo (i);
      times.push (performance.now () - start);
    }
    results (times);
  });
  requestAnimationFrame (() => requestAnimationFrame (() => Juce.getNativeFunction ("painted") ()));
</script></head><body style="background: #204060"></body></html>)page";

// Copies the bytes, so the resource owns its data whatever becomes of the source.
pelk::WebResource resourceOf (const char* data, size_t size, const juce::String& mimeType)
{
    const auto* bytes = reinterpret_cast<const std::byte*> (data);
    return { std::vector<std::byte> (bytes, bytes + size), mimeType };
}

// Native calls from the page are handled while this runs the message loop, in slices of a
// millisecond. The condition is tested before the timeout, so one that already holds returns true
// without pumping.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; ! done();)
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

void summary (const char* name, std::vector<double> samples)
{
    std::sort (samples.begin(), samples.end());
    // Takes the sample at index q * n, held to the last. Of 500 sorted samples the median is index
    // 250 and p99 index 495; of five they are index 2 and index 4, the maximum. There must be at
    // least one sample.
    const auto at = [&] (double q) { return samples[std::min (samples.size() - 1, (size_t) (q * (double) samples.size()))]; };
    std::cout << name << ": median " << at (0.5) << " ms, p99 " << at (0.99) << " ms, max " << samples.back() << " ms ("
              << samples.size() << " samples)\n";
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: webview_benchmark HELPER [count]\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    ignoreXErrors();
    const juce::File helper (argv[1]);
    const auto count = argc > 2 ? juce::String (argv[2]).getIntValue() : 500;

    bool painted = false;
    std::vector<double> roundTrips, eventTimes;
    double eventSent = 0.0;
    int acked = -1;

    // The functions hold references to the locals above, and the options serve all five rounds;
    // each web view is gone before those locals are.
    const auto options = pelk::WebViewOptions()
        .withNativeIntegrationEnabled()
        .withNativeFunction ("echo", [] (const juce::Array<juce::var>& params, auto complete) { complete (params); })
        .withNativeFunction ("painted", [&] (auto&, auto complete) { painted = true; complete (true); })
        .withNativeFunction ("ack", [&] (const juce::Array<juce::var>& params, auto complete)
        {
            // One start time is enough because the loop below never has two ticks under way.
            eventTimes.push_back (juce::Time::getMillisecondCounterHiRes() - eventSent);
            acked = (int) params[0];
            complete (true);
        })
        .withNativeFunction ("results", [&] (const juce::Array<juce::var>& params, auto complete)
        {
            for (const auto& t : *params[0].getArray())
                roundTrips.push_back ((double) t);
            complete (true);
        })
        .withResourceProvider ([] (const juce::String& path) -> std::optional<pelk::WebResource>
        {
            if (path == "/")
                return resourceOf (page.data(), page.size(), "text/html");
            if (path == "/index.js")
                return resourceOf (WebAssets::index_js, (size_t) WebAssets::index_jsSize, "text/javascript");
            if (path == "/check_native_interop.js")
                return resourceOf (WebAssets::check_native_interop_js, (size_t) WebAssets::check_native_interop_jsSize, "text/javascript");
            return std::nullopt;
        });

    // On the desktop and visible before any web view is added, as the events below are emitted
    // only to a visible browser.
    juce::Component window;
    window.setBounds (0, 0, 832, 520);
    window.addToDesktop (0);
    window.setVisible (true);

    std::vector<double> opening, constructing, closing, held;

    for (int round = 0; round < 5; ++round)
    {
        // Cleared for each round, or the wait below would end at once on the previous page's call.
        painted = false;
        // Lives from before the construction until after the destruction, so the longest hold
        // covers the whole round.
        pelk::test::BlockingMeter meter;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto webView = std::make_unique<pelk::WebViewComponent> (options, [&] { return pelk::WebViewComponent::spawnHelper (helper); });
        window.addAndMakeVisible (*webView);
        webView->setBounds (window.getLocalBounds());
        webView->goToURL (webView->getResourceProviderRoot());
        // Taken before any pumping: this is the time spent in construction, layout and the start
        // of navigation, all on the message thread.
        constructing.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        if (! pumpUntil ([&] { return painted; }))
        {
            std::cerr << "the page never painted\n";
            return 1;
        }

        opening.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        // Calls and events are timed in the first round alone; the other four add samples of
        // opening and closing. So those summaries rest on `count` samples, these on five.
        if (round == 0)
        {
            webView->emitEventIfBrowserIsVisible ("roundTrips", count);
            pumpUntil ([&] { return ! roundTrips.empty(); });

            for (int i = 0; i < count; ++i)
            {
                eventSent = juce::Time::getMillisecondCounterHiRes();
                webView->emitEventIfBrowserIsVisible ("tick", i);
                // Waits for this tick's own number before sending the next, which keeps eventSent
                // valid until the answer has read it.
                pumpUntil ([&] { return acked == i; });
            }
        }

        // reset() destroys the web view here rather than at the end of the round, so that its time
        // can be taken.
        const auto closeStart = juce::Time::getMillisecondCounterHiRes();
        webView.reset();
        closing.push_back (juce::Time::getMillisecondCounterHiRes() - closeStart);
        held.push_back (meter.longestMs());
    }

    summary ("native call round trip (in the page)", roundTrips);
    summary ("event to the page and its answer back", eventTimes);
    summary ("opening until the page has painted", opening);
    summary ("message thread held by the web view's construction", constructing);
    summary ("message thread held by the web view's destruction", closing);
    summary ("longest hold of the message thread per open-use-close round", held);
    return 0;
}

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace
{

void ignoreXErrors()
{
    // Replaces Xlib's default handler, which ends the process on an error such as a bad window.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace
