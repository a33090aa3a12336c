#include "MessageThreadHold.h"

#include <atomic>

namespace pelk
{

struct MessageThreadHold::State
{
    enum Phase { waiting, holding, givenUp };

    std::atomic<int> phase { waiting };
    juce::WaitableEvent reached;
    juce::WaitableEvent released;
};

MessageThreadHold::~MessageThreadHold()
{
    release();
}

bool MessageThreadHold::hold (int timeoutMilliseconds)
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr)
        return false;

    // A message posted now would wait for this thread's own lock to go.
    if (messageManager->currentThreadHasLockedMessageManager())
        return true;

    release();
    auto state = std::make_shared<State>();

    const bool posted = juce::MessageManager::callAsync ([state]
    {
        int expected = State::waiting;
        if (! state->phase.compare_exchange_strong (expected, State::holding))
            return;

        state->reached.signal();
        state->released.wait (-1);
    });

    if (! posted)
        return false;

    if (! state->reached.wait (timeoutMilliseconds))
    {
        // The message thread may reach the hold just now; then it holds after all.
        int expected = State::waiting;
        if (state->phase.compare_exchange_strong (expected, State::givenUp))
            return false;
    }

    held = std::move (state);
    return true;
}

void MessageThreadHold::release()
{
    if (held != nullptr)
        held->released.signal();

    held.reset();
}

} // namespace pelk
