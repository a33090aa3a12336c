#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

namespace pelk::test
{

/** Runs work on a thread of its own while this thread, the message thread, runs its loop. */
template <typename Work>
void runWhileDispatching (Work&& work)
{
    std::atomic<bool> done { false };
    std::thread other ([&]
    {
        work();
        done = true;
    });

    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    other.join();
}

/** Runs the message loop until done() holds; false when it still does not after ten seconds. */
template <typename Condition>
bool dispatchUntil (Condition&& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

} // namespace pelk::test
