// Runs under Xvfb: an XEmbed component closed while JUCE's answer to a ConfigureNotify of its
// client is still queued is deleted only after that answer has run (the sanitizer build
// reports the read of freed memory it would otherwise be).
#include "ClosedEmbeds.h"
#include "WebViewFixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace juce
{
// JUCE's X event dispatch hands each event to its XEmbed components here.
bool juce_handleXEmbedEvent (ComponentPeer*, void*);
}

namespace
{
class ClosedEmbedsTest : public pelk::test::WebViewWindow
{
};
} // namespace

TEST_F (ClosedEmbedsTest, AClosedComponentOutlivesTheMessagesQueuedBeforeIt)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto client = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 100, 100, 0, 0, 0);
    XSync (display, False);

    auto embedded = std::make_unique<juce::XEmbedComponent> (client, true, false);
    window.addAndMakeVisible (*embedded);

    // The client moved: JUCE queues a message that moves the host window back, holding the component.
    XEvent moved {};
    moved.xconfigure.type = ConfigureNotify;
    moved.xconfigure.event = client;
    moved.xconfigure.window = client;
    EXPECT_TRUE (juce::juce_handleXEmbedEvent (nullptr, &moved));

    size_t waitingWhenQueuedMessagesRan = 0;
    juce::MessageManager::callAsync ([&] { waitingWhenQueuedMessagesRan = pelk::ClosedEmbeds::waiting(); });

    pelk::ClosedEmbeds::close (std::move (embedded));
    EXPECT_EQ (window.getNumChildComponents(), 0);
    EXPECT_EQ (pelk::ClosedEmbeds::waiting(), 1u);

    EXPECT_TRUE (pelk::test::pumpUntil ([] { return pelk::ClosedEmbeds::waiting() == 0; }));
    EXPECT_EQ (waitingWhenQueuedMessagesRan, 1u);

    pelk::ClosedEmbeds::close (nullptr);
    EXPECT_EQ (pelk::ClosedEmbeds::waiting(), 0u);

    XDestroyWindow (display, client);
    XCloseDisplay (display);
}
