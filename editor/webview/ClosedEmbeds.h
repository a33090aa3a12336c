#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

namespace pelk
{

/** Where an XEmbed component goes once its web view lets go of the helper's window.

    JUCE's XEmbedComponent answers a ConfigureNotify of its client with a message that holds a
    pointer to it, so deleting it while such a message is queued lets that message run on
    freed memory. A closed component lets go of its client at once (so it answers no more of
    its events) and is deleted by a message queued after the ones before it, or at JUCE's
    shutdown while the X connection is still open, whichever comes first.
    Message thread. */
class ClosedEmbeds : private juce::DeletedAtShutdown
{
public:
    /** Takes the component out of its parent and deletes it once the messages queued so far
        have been delivered. Nothing for a null component. */
    static void close (std::unique_ptr<juce::XEmbedComponent> component);

    /** How many closed components wait for their messages. */
    static size_t waiting();

    ~ClosedEmbeds() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ClosedEmbeds)

private:
    ClosedEmbeds() = default;

    void remove (const juce::XEmbedComponent* component);

    std::vector<std::unique_ptr<juce::XEmbedComponent>> closed;
};

} // namespace pelk
