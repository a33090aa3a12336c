#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace pelk
{

/** Holds the message thread still, inside a message of its own, while another thread destroys
    what the message thread's callbacks reach: timers, listeners and posted work then neither
    run during the destruction nor find it half done. */
class MessageThreadHold
{
public:
    MessageThreadHold() = default;

    /** Holds at once, as hold() does. Any thread; allocates; waits. */
    explicit MessageThreadHold (int timeoutMilliseconds) { hold (timeoutMilliseconds); }

    /** Lets the message thread go on. */
    ~MessageThreadHold();

    /** Waits until the message thread has finished what it is running and holds it, for at
        most timeoutMilliseconds. Returns whether the message thread is still now: held here,
        or already by the calling thread, which is the message thread itself or holds the
        message manager's lock (as JUCE's VST3 wrapper does while it deletes the processor on
        Linux). Given up, the hold is dropped when the message thread gets to it.
        Any thread; allocates; waits. */
    bool hold (int timeoutMilliseconds);

    /** Lets a held message thread go on. Any thread. */
    void release();

private:
    struct State;   // shared with the posted message, which may outlive this object
    std::shared_ptr<State> held;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};

} // namespace pelk
