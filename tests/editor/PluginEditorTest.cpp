// Runs under Xvfb: the real editor, its web view helper embedded, on the real processor.
#include "PluginEditor.h"
#include "PluginFactory.h"
#include "PluginResources.h"

#include "ScopedHome.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>

namespace
{

// Declared up here because the tests below call it, while its body has to wait for the Xlib header
// at the end of the file. Both stand in the unnamed namespace, so they name the same function.
void ignoreXErrors();

// Runs the message loop on the calling thread for the given time, so that timers, posted messages
// and the web view's traffic are handled while a test waits. A plain sleep would leave them all
// queued.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Probes the process every 20 ms, up to 250 times. Signal 0 delivers nothing and only asks whether
// the pid exists. A child that has exited but was not waited for still exists in that sense, so
// true also means that it was reaped.
bool processIsGone (pid_t pid)
{
    for (int waited = 0; waited < 5000; waited += 20)
    {
        if (kill (pid, 0) != 0)
            return true;
        // Pumping instead of sleeping lets clean-up that is posted to the message thread run
        // between two probes.
        pump (20);
    }
    return false;
}

/** A test whose user settings live in a fresh home folder. */
class EditorTest : public testing::Test
{
protected:
    void write (const juce::String& relativePath, const juce::String& text) const { home.write (relativePath, text); }

    // Declared first, so that HOME already points to the fresh folder when the members below, the
    // host with its processor among them, are built. It is also destroyed last.
    const pelk::test::ScopedHome home;
    const juce::File& config = home.config;
    pelk::test::TemporaryFolder pluginResources;
    // Takes its folder from pluginResources, so it has to stay below that member.
    const pelk::ScopedPluginResourceDirectory resourceLookup { pluginResources.get() };
    pelk::test::TestHost host;
};

TEST (EditorBindings, EveryParameterButTheScaleAndFourStyleHasOneRelayOfItsKind)
{
    const HalcyraAudioProcessor processor;
    juce::StringArray bound;

    // Takes each id of one list, looks it up in the processor and notes it as bound. An id seen
    // before, in this list or an earlier one, fails the test. A failed ASSERT leaves only this
    // lambda, so the other lists are still checked.
    const auto check = [&] (const std::vector<juce::String>& ids, auto isKind)
    {
        for (const auto& id : ids)
        {
            SCOPED_TRACE (id);
            auto* parameter = processor.parameters.getParameter (id);
            ASSERT_NE (parameter, nullptr);
            EXPECT_TRUE (isKind (parameter));
            EXPECT_FALSE (bound.contains (id));
            bound.add (id);
        }
    };

    // A slider may drive a parameter of whatever type, so the kind test passes them all; the two
    // lists below insist on their type.
    check (HalcyraAudioProcessorEditor::sliderParameterIds, [] (auto*) { return true; });
    check (HalcyraAudioProcessorEditor::toggleParameterIds, [] (auto* p) { return dynamic_cast<juce::AudioParameterBool*> (p) != nullptr; });
    check (HalcyraAudioProcessorEditor::comboBoxParameterIds, [] (auto* p) { return dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr; });

    // The opposite direction: whatever the processor has that no list named. A parameter added
    // without a relay shows up here.
    juce::StringArray unbound;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); ! bound.contains (withId->paramID))
            unbound.add (withId->paramID);

    // Sorted, so the order in which the processor adds its parameters does not matter to the
    // comparison.
    unbound.sort (false);
    EXPECT_EQ (unbound.joinIntoString (","), "fourstyle,scale,scaleroot");
}

TEST_F (EditorTest, ThePluginHasAnEditorShowingThePageOfItsBridge)
{
    const std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    EXPECT_TRUE (plugin->hasEditor());

    // Declared after the plug-in, so it is destroyed before it; an editor must not outlive its
    // processor.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    auto* halcyra = dynamic_cast<HalcyraAudioProcessorEditor*> (editor.get());
    ASSERT_NE (halcyra, nullptr);

    auto& webView = halcyra->getWebView();
    EXPECT_EQ (webView.getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (webView.isVisible());
    // The helper is expected to run as soon as the editor is built, without the editor being put
    // on the desktop.
    EXPECT_GT (webView.getHelperProcessId(), 0);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorTest, OpeningSizeFollowsTheStoredViewAndTheSelectedTheme)
{
    // The stored value is read leniently: the text "true" opens the expanded view just as the
    // boolean does, while "no" and a file that is not JSON give the compact 832 by 520. With
    // wide.css selected, the same two states give 1400 by 900 and 900 by 600, taken from its
    // companion file.
    const struct
    {
        const char* productSettings; // nullptr: no file
        const char* sharedSettings;
        int width, height;
    } cases[] = {
        { nullptr, nullptr, 832, 520 },
        { R"({"expandedView": true})", nullptr, 1240, 785 },
        { R"({"expandedView": "true"})", nullptr, 1240, 785 },
        { R"({"expandedView": false})", nullptr, 832, 520 },
        { R"({"expandedView": "no"})", nullptr, 832, 520 },
        { "not json", nullptr, 832, 520 },
        { R"({"expandedView": true})", R"({"themeFile": "wide.css"})", 1400, 900 },
        { R"({"expandedView": false})", R"({"themeFile": "wide.css"})", 900, 600 },
    };

    write ("Pelk/Themes/wide.css", "/* @theme Wide */");
    write ("Pelk/Themes/wide.halcyra.css", "/*\n * @expanded 1400x900\n * @compact 900x600\n */");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.productSettings != nullptr ? c.productSettings : "-") << " "
                                         << (c.sharedSettings != nullptr ? c.sharedSettings : "-"));
        // Both stores are removed first, as a row with nullptr would otherwise run with the
        // settings of the row before.
        config.getChildFile ("Pelk/.settings").deleteFile();
        config.getChildFile ("Pelk/Halcyra/.settings").deleteFile();

        if (c.productSettings != nullptr)
            write ("Pelk/Halcyra/.settings", c.productSettings);
        if (c.sharedSettings != nullptr)
            write ("Pelk/.settings", c.sharedSettings);

        const auto editor = std::make_unique<HalcyraAudioProcessorEditor> (host.processor);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
}

/** A server on a loopback port that counts the connections made to it. */
class LoopbackServer
{
public:
    // Binds to port 0, which lets the system pick a free port, and reads the chosen one back with
    // getsockname. If a step fails, port stays 0 and no thread starts, so a test has to check port
    // before it relies on the count.
    LoopbackServer()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (listening < 0 || ::bind (listening, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listening, 16) != 0
            || ::getsockname (listening, (sockaddr*) &address, &length) != 0)
            return;

        port = ntohs (address.sin_port);
        thread = std::thread ([this]
        {
            while (running)
            {
                pollfd waiting { listening, POLLIN, 0 };

                // The 50 ms limit lets the loop look at running again; a bare accept would block
                // until a client came, and the destructor's join with it.
                if (::poll (&waiting, 1, 50) > 0)
                {
                    if (const int connection = ::accept (listening, nullptr, nullptr); connection >= 0)
                    {
                        // The connection itself is the evidence, so it is counted and closed
                        // without reading a request or sending a reply.
                        ++connections;
                        ::close (connection);
                    }
                }
            }
        });
    }

    // The order matters: clear the flag, wait for the thread, then close the socket. Closed
    // earlier, the descriptor could be polled by the thread after its number went to something
    // else. The thread is not joinable when the constructor gave up early.
    ~LoopbackServer()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        ::close (listening);
    }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + "/" + path; }

    const int listening = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    std::atomic<int> connections { 0 };

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

/** The names of the files opened in some folders. */
class OpenedFiles
{
public:
    // A watch reports only what happens after it was added, and only for the folder and its direct
    // children, so the folders must exist by now.
    explicit OpenedFiles (const std::vector<juce::File>& folders)
    {
        for (const auto& folder : folders)
            ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN);
    }

    ~OpenedFiles() { ::close (fd); }

    // Empties the queue of events and adds their names to those of earlier calls, so a name once
    // seen stays. The descriptor does not block: with nothing queued, read returns -1 and the loop
    // ends.
    const std::set<juce::String>& names()
    {
        alignas (inotify_event) char buffer[4096];

        // Records vary in length: a fixed header, then len bytes of padded name. With a 16-byte
        // header and a len of 32, the next record starts 48 bytes on. A len of 0 is an event on
        // the folder itself and carries no name.
        for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) > 0;)
            for (auto* at = buffer; at < buffer + got; at += sizeof (inotify_event) + reinterpret_cast<inotify_event*> (at)->len)
                if (const auto* event = reinterpret_cast<inotify_event*> (at); event->len > 0)
                    opened.insert (juce::String::fromUTF8 (event->name));

        return opened;
    }

private:
    const int fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    std::set<juce::String> opened;
};

// A theme downloaded from anywhere must not make the page fetch from the network or from
// loose files: its @import, @font-face and image addresses are refused, while those of the
// plug-in's own scheme, beside them, are served (so the theme was read and applied).
TEST_F (EditorTest, AThemeFetchesNothingFromOutsideThePlugin)
{
    LoopbackServer server;
    ASSERT_GT (server.port, 0);

    const auto themes = config.getChildFile ("Pelk/Themes");
    const auto loose = home.home.get().getChildFile ("loose");
    loose.createDirectory();
    // The loose files really exist, so their not being opened cannot be put down to a missing
    // file.
    loose.getChildFile ("loose.css").replaceWithText ("body { color: red; }");
    loose.getChildFile ("loose.png").replaceWithText ("png");
    const auto fileUrl = [&] (const char* name) { return juce::URL (loose.getChildFile (name)).toString (false); };

    write ("Pelk/.settings", R"({"themeFile": "remote.css"})");
    // The imports stand first because CSS ignores an @import that follows other rules. The body
    // rule names both font families, as a browser loads a font face only once some text uses it.
    write ("Pelk/Themes/remote.css",
           "@import url(\"" + server.url ("import.css") + "\");\n"
           "@import url(\"" + fileUrl ("loose.css") + "\");\n"
           "@import url(\"marker.import.css\");\n"
           "@font-face { font-family: \"Remote\"; src: url(\"" + server.url ("font.woff2") + "\"); }\n"
           "@font-face { font-family: \"Marker\"; src: url(\"marker.woff2\"); }\n"
           "body { font-family: \"Remote\", \"Marker\", sans-serif;\n"
           "       background-image: url(\"" + server.url ("image.png") + "\"), url(\"" + fileUrl ("loose.png") + "\"), url(\"marker.png\"); }\n");
    write ("Pelk/Themes/marker.import.css", "body { margin: 0; }");
    write ("Pelk/Themes/marker.woff2", "not a font");
    write ("Pelk/Themes/marker.png", "not an image");

    // The watch starts after the test's own writes, which would otherwise be queued as opens, and
    // before the editor exists, so that no load is missed.
    OpenedFiles opened ({ themes, loose });
    const auto editor = std::make_unique<HalcyraAudioProcessorEditor> (host.processor);
    ignoreXErrors();
    editor->addToDesktop (0);
    editor->setVisible (true);

    const std::set<juce::String> markers { "marker.import.css", "marker.woff2", "marker.png" };
    const auto servedMarkers = [&]
    {
        return std::all_of (markers.begin(), markers.end(), [&] (const auto& name) { return opened.names().contains (name); });
    };

    // Ends as soon as all three markers were opened; a slow machine gets up to 60 seconds.
    for (int waited = 0; waited < 60000 && ! servedMarkers(); waited += 20)
        pump (20);

    EXPECT_TRUE (servedMarkers()) << "the page applied the theme and asked for its own files";
    pump (1000);   // for a load that came after the markers

    EXPECT_EQ (server.connections.load(), 0) << "nothing came over the network";
    EXPECT_FALSE (opened.names().contains ("loose.css"));
    EXPECT_FALSE (opened.names().contains ("loose.png"));
    editor->removeFromDesktop();
}

TEST_F (EditorTest, OpeningAndClosingWhileTheAudioThreadRunsLeavesNoHelper)
{
    std::atomic<bool> running { true };

    // Starts and stops the transport now and then, so play-state changes reach the editors.
    std::thread audio ([&]
    {
        // The processor directly: the test host's block also delivers change messages, which
        // belongs to the message thread.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; running.load(); ++block)
        {
            // The state flips every 40 blocks: blocks 0 to 39 play, 40 to 79 stand still, and so
            // on.
            host.playHead.playing = (block / 40) % 2 == 0;
            midi.clear();
            host.processor.processBlock (buffer, midi);
            *host.playHead.timeInSamples += host.playHead.playing ? 256 : 0;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::vector<pid_t> helpers;

    for (int i = 0; i < 8; ++i)
    {
        const auto editor = std::make_unique<HalcyraAudioProcessorEditor> (host.processor);
        // Noted while the editor lives, as there is nobody to ask for the pid once it is gone.
        helpers.push_back (editor->getWebView().getHelperProcessId());
        // Lifetimes run through 30, 50 and 70 ms, so the editors close at different moments of
        // their start.
        pump (30 + 20 * (i % 3));
    }

    // The audio thread uses the host and locals of this test, so it has to end before they go.
    running = false;
    audio.join();
    pump (50);

    for (const auto pid : helpers)
    {
        SCOPED_TRACE (pid);
        // Checked first, because kill takes a pid of 0 or below to mean a group of processes.
        EXPECT_GT (pid, 0);
        EXPECT_TRUE (processIsGone (pid));
    }
}

} // namespace

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace
{

// Hosts install an X error handler of their own. Without one, JUCE's window set-up on a bare
// X server (no window manager has made the _NET_WM_PID atom yet) hits Xlib's fatal default.
void ignoreXErrors()
{
    // The handler holds for the whole process and stays for the tests that follow. Xlib ignores
    // the value it returns.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace
