// Runs under Xvfb: the real helper's window embedded in a JUCE window shows a page of the
// bridge; the helper is a process of its own that holds nothing of ours, and whatever it does,
// the message thread goes on.
#include "BlockingMeter.h"
#include "WebViewFixture.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using pelk::test::pumpUntil;

namespace
{

juce::Image grabScreen (juce::Rectangle<int> area);

/** User plus system CPU time of a process, in clock ticks. */
long cpuTicks (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), {});
    const auto fields = juce::StringArray::fromTokens (juce::String (text).fromLastOccurrenceOf (")", false, false), " ", "");
    return fields[12].getLargeIntValue() + fields[13].getLargeIntValue();   // utime, stime
}

/** The parent's process id and the name of a process, from /proc/<pid>/stat. */
std::pair<pid_t, juce::String> parentAndName (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    const juce::String text (std::string ((std::istreambuf_iterator<char> (stat)), {}));
    const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false), " ", "");
    return { (pid_t) fields[2].getIntValue(), text.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) };
}

/** Whether the process exists and has not ended (a zombie has). */
bool isRunning (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    const juce::String text (std::string ((std::istreambuf_iterator<char> (stat)), {}));
    return text.isNotEmpty() && ! text.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z');
}

/** The WebKit web process (the one that runs the page) that the helper started, or 0. */
pid_t webProcessOf (pid_t helper)
{
    pid_t found = 0;

    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const auto pid = (pid_t) std::atoi (entry->d_name);

            if (const auto [parent, name] = parentAndName (pid); pid > 0 && parent == helper && name.startsWith ("WebKitWebProces"))
                found = pid;
        }

        closedir (dir);
    }

    return found;
}

/** Where each open descriptor of a process leads. */
std::map<int, juce::String> descriptors (pid_t pid)
{
    std::map<int, juce::String> open;
    const auto folder = "/proc/" + std::to_string (pid) + "/fd";

    if (auto* dir = opendir (folder.c_str()))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;

            char target[512] {};
            const auto length = readlink ((folder + "/" + entry->d_name).c_str(), target, sizeof (target) - 1);
            open[std::atoi (entry->d_name)] = juce::String (target, (size_t) std::max<ssize_t> (length, 0));
        }

        closedir (dir);
    }

    return open;
}

/** The inodes of the Internet sockets of the system (TCP and UDP, both versions). */
juce::StringArray internetSocketInodes()
{
    juce::StringArray inodes;

    for (const auto* table : { "/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6" })
    {
        auto lines = juce::StringArray::fromLines (juce::File (table).loadFileAsString());
        lines.remove (0);

        for (const auto& line : lines)
            if (const auto fields = juce::StringArray::fromTokens (line, " ", ""); fields.size() > 9)
                inodes.add (fields[9]);
    }

    return inodes;
}

const std::string greenPage = R"page(<!doctype html>
<html><head><link rel="icon" href="data:,">
<script type="module">
  import { getNativeFunction } from "./index.js";
  getNativeFunction ("pageLoaded") ();
  // Leaving the scheme must be refused: the page stays and reports once more.
  location.assign ("http://127.0.0.1:9/elsewhere");
  setTimeout (() => getNativeFunction ("stillHere") (), 1000);
</script></head>
<body style="margin: 0; background: rgb(0, 160, 0)"></body></html>)page";

class WebViewComponentTest : public pelk::test::WebViewWindow
{
};

} // namespace

TEST_F (WebViewComponentTest, ShowsThePageIdlesAndEndsItsHelperWithTheWindow)
{
    bool loaded = false, stayed = false;
    open (pelk::WebViewOptions()
              .withNativeIntegrationEnabled()
              .withNativeFunction ("stillHere", [&] (auto&, auto complete) { stayed = true; complete (true); })
              .withNativeFunction ("pageLoaded", [&] (auto&, auto complete) { loaded = true; complete (true); })
              .withResourceProvider (pelk::test::servePages ({ { "/", greenPage } })));

    const auto helper = webView->getHelperProcessId();
    ASSERT_GT (helper, 0);
    ASSERT_TRUE (pumpUntil ([&] { return loaded; }, 60000)) << "the page ran in the helper and called back";
    EXPECT_TRUE (webView->isShowingHelperWindow());
    EXPECT_TRUE (pumpUntil ([&] { return stayed; }, 60000)) << "navigation outside the scheme was refused";

    // The page fills the window once painted.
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

    EXPECT_EQ (shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2), juce::Colour (0, 160, 0));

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
    // Not waited for (and not reaped here, with the message loop stopped).
    EXPECT_TRUE (pumpUntil ([&] { return ! isRunning (helper); }, 60000)) << "the helper ended with the web view";
}

TEST_F (WebViewComponentTest, TheHelperHoldsNothingOfTheHostAndNothingListens)
{
    // A descriptor the host forgot to mark close-on-exec, as hosts do.
    const auto leaked = juce::File::createTempFile ("leaked");
    leaked.create();
    const auto leakedFd = ::open (leaked.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (leakedFd, 0);

    bool loaded = false;
    open (pelk::WebViewOptions()
              .withNativeIntegrationEnabled()
              .withNativeFunction ("pageLoaded", [&] (auto&, auto complete) { loaded = true; complete (true); })
              .withResourceProvider (pelk::test::servePages ({ { "/", greenPage } })));
    ASSERT_TRUE (pumpUntil ([&] { return loaded; }, 60000));
    const auto helper = webView->getHelperProcessId();

    const auto helperFds = descriptors (helper);
    const auto ownFds = descriptors (getpid());
    EXPECT_EQ (helperFds.at (0), "/dev/null");
    EXPECT_EQ (helperFds.at (1), "/dev/null");
    EXPECT_TRUE (helperFds.at (3).startsWith ("socket:")) << "its channel";

    for (const auto& [fd, target] : helperFds)
    {
        SCOPED_TRACE (juce::String (fd) + " " + target);
        EXPECT_NE (target, leaked.getFullPathName());

        // Anything else of ours it held (the X connection, the channel's other end) would show
        // as the same socket or file here.
        if (fd > 3 && (target.startsWith ("socket:[") || (target.startsWith ("/") && ! target.startsWith ("/dev/"))))
        {
            for (const auto& [ownFd, ownTarget] : ownFds)
                EXPECT_FALSE (ownFd > 2 && ownTarget == target) << "also our " << ownFd;
        }
    }

    const auto commandLine = juce::File ("/proc/" + juce::String (helper) + "/cmdline").loadFileAsString();
    EXPECT_EQ (commandLine, juce::String (PELK_WEBVIEW_HELPER)) << "the program alone, no argument";

    // No Internet socket at all, listening or not, in either process.
    const auto inodes = internetSocketInodes();
    for (const auto* fds : { &helperFds, &ownFds })
    {
        for (const auto& [fd, target] : *fds)
        {
            if (target.startsWith ("socket:["))
            {
                EXPECT_FALSE (inodes.contains (target.fromFirstOccurrenceOf ("[", false, false).dropLastCharacters (1))) << target;
            }
        }
    }

    close (leakedFd);
    leaked.deleteFile();
}

TEST_F (WebViewComponentTest, AHelperThatIsKilledStoppedOrSpewsGarbageNeverHoldsTheMessageThread)
{
    const auto garbageHelper = juce::File::createTempFile (".sh");
    garbageHelper.replaceWithText ("#!/bin/sh\nexec yes 'no frames here' >&3\n", false, false, "\n");
    garbageHelper.setExecutePermission (true);

    const struct
    {
        const char* what;
        std::function<pelk::WebViewComponent::Helper()> start;
        int signal;   // sent once the page has loaded, 0: none
    } cases[] = {
        { "killed", pelk::test::realHelper(), SIGKILL },
        { "stopped", pelk::test::realHelper(), SIGSTOP },
        { "garbage", [&] { return pelk::WebViewComponent::spawnHelper (garbageHelper); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int events = 0;
        bool loaded = false;
        open (pelk::WebViewOptions()
                  .withNativeIntegrationEnabled()
                  .withNativeFunction ("pageLoaded", [&] (auto&, auto complete) { loaded = true; complete (true); })
                  .withResourceProvider (pelk::test::servePages ({ { "/", greenPage } })),
              c.start);
        const auto helper = webView->getHelperProcessId();
        ASSERT_GT (helper, 0);

        pelk::test::BlockingMeter meter { 2 };

        if (c.signal != 0)
        {
            ASSERT_TRUE (pumpUntil ([&] { return loaded; }, 60000));
            kill (helper, c.signal);
        }

        // The editor keeps sending meanwhile, as its timer does.
        for (const auto until = juce::Time::getMillisecondCounter() + 1500; juce::Time::getMillisecondCounter() < until;)
        {
            webView->emitEventIfBrowserIsVisible ("liveViewChanged", juce::String::repeatedString ("x", 20000));
            ++events;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        webView.reset();
        const auto closing = juce::Time::getMillisecondCounterHiRes() - start;

        std::cout << "[ measured ] " << c.what << ": message thread held at most " << meter.longestMs()
                  << " ms over " << events << " events; closing took " << closing << " ms\n";
        // Bounds that catch a hang only: a loaded machine stretches both, the system's teardown
        // of a killed WebKit process above all.
        EXPECT_LT (meter.longestMs(), 2000.0);
        EXPECT_LT (closing, 2000.0);

        pumpUntil ([&] { return kill (helper, 0) != 0; }, 60000);
        EXPECT_NE (kill (helper, 0), 0) << "no helper left";
    }

    garbageHelper.deleteFile();
}

TEST_F (WebViewComponentTest, APageWhoseWebProcessOrHelperEndsComesBackAndSaysSoOnce)
{
    using Recovery = pelk::WebViewComponent::Recovery;
    int loads = 0;
    std::vector<Recovery> said;
    open (pelk::WebViewOptions()
              .withNativeIntegrationEnabled()
              .withNativeFunction ("pageLoaded", [&] (auto&, auto complete) { ++loads; complete (true); })
              .withResourceProvider (pelk::test::servePages ({ { "/", greenPage } })));
    webView->onPageRecovered = [&] (Recovery recovery) { said.push_back (recovery); };
    ASSERT_TRUE (pumpUntil ([&] { return loads == 1; }, 60000));

    const struct
    {
        const char* what;
        bool killHelper;   // else its web process
        Recovery recovery;
    } cases[] = {
        { "web process", false, Recovery::pageReloaded },
        { "helper", true, Recovery::helperRestarted },
        { "web process of the new helper", false, Recovery::pageReloaded },
        { "new helper", true, Recovery::helperRestarted },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = loads;
        const auto helper = webView->getHelperProcessId();
        const auto victim = c.killHelper ? helper : webProcessOf (helper);
        ASSERT_GT (victim, 0);
        ASSERT_EQ (kill (victim, SIGKILL), 0);

        ASSERT_TRUE (pumpUntil ([&] { return loads > before && said.size() == (size_t) (&c - cases) + 1; }, 60000))
            << "the page came back and said so";
        EXPECT_EQ (said.back(), c.recovery);
        EXPECT_TRUE (pumpUntil ([&] { return webView->isShowingHelperWindow(); }, 60000));

        if (c.killHelper)
        {
            EXPECT_NE (webView->getHelperProcessId(), helper) << "a new helper";
            EXPECT_EQ (webView->getLastHelperEnd(), (pelk::ProcessEnd { -1, SIGKILL }));
            EXPECT_FALSE (juce::File ("/proc/" + juce::String (helper)).exists()) << "the old helper was reaped";
        }
        else
        {
            EXPECT_EQ (webView->getHelperProcessId(), helper) << "the same helper";
        }
    }

    // A page shown again after being hidden is no recovery.
    const auto before = loads;
    window.setVisible (false);
    pumpUntil ([] { return false; }, 200);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return loads > before; }, 60000));
    pumpUntil ([] { return false; }, 500);
    EXPECT_EQ (said.size(), std::size (cases)) << "each recovery was told once";
}

TEST_F (WebViewComponentTest, AHelperThatCannotRunIsStartedAFewTimesThenLeft)
{
    const auto failing = juce::File::createTempFile (".sh");
    failing.replaceWithText ("#!/bin/sh\nexit 4\n", false, false, "\n");
    failing.setExecutePermission (true);

    int starts = 0;
    open (pelk::WebViewOptions().withResourceProvider (pelk::test::servePages ({ { "/", greenPage } })), [&]
    {
        ++starts;
        return pelk::WebViewComponent::spawnHelper (failing);
    });

    ASSERT_TRUE (pumpUntil ([&] { return starts == 4 && webView->getLastHelperEnd().has_value(); }, 60000)) << starts << " starts";
    pumpUntil ([] { return false; }, 1000);
    EXPECT_EQ (starts, 4) << "the first and three more";
    EXPECT_EQ (webView->getLastHelperEnd(), (pelk::ProcessEnd { 4, 0 }));
    EXPECT_FALSE (webView->isShowingHelperWindow());
    failing.deleteFile();
}

TEST_F (WebViewComponentTest, AHelperOutlivesTheThreadThatStartedItAndTheHostsTerminal)
{
    // A host may open its editor from a thread that ends afterwards; a signal sent to the
    // host's terminal (its process group, or its session when the terminal closes) is not
    // meant for the helper.
    bool loaded = false;
    open (pelk::WebViewOptions()
              .withNativeIntegrationEnabled()
              .withNativeFunction ("pageLoaded", [&] (auto&, auto complete) { loaded = true; complete (true); })
              .withResourceProvider (pelk::test::servePages ({ { "/", greenPage } })),
          []
          {
              pelk::WebViewComponent::Helper started;
              std::thread ([&] { started = pelk::WebViewComponent::spawnHelper (juce::File (PELK_WEBVIEW_HELPER)); }).join();
              return started;
          });

    const auto helper = webView->getHelperProcessId();
    ASSERT_TRUE (pumpUntil ([&] { return loaded; }, 60000));
    pumpUntil ([] { return false; }, 1000);
    EXPECT_EQ (webView->getHelperProcessId(), helper);
    EXPECT_FALSE (webView->getLastHelperEnd().has_value()) << webView->getLastHelperEnd()->describe();
    EXPECT_NE (getpgid (helper), getpgid (0)) << "not in the host's process group";
    EXPECT_NE (getsid (helper), getsid (0)) << "not in the host's session";
}

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

void pelk::test::WebViewWindow::SetUpTestSuite()
{
    // Hosts install an X error handler of their own. Without one, JUCE's window set-up on a bare
    // X server (no window manager has made the _NET_WM_PID atom yet) hits Xlib's fatal default.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

namespace
{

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

} // namespace
