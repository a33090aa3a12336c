#include "MessageLoop.h"
#include "MessageThreadHold.h"

#include <gtest/gtest.h>

#include <thread>

using pelk::test::runWhileDispatching;

namespace
{
    // Counts on the message thread, every millisecond.
    struct Ticker : private juce::Timer
    {
        Ticker() { startTimer (1); }
        ~Ticker() override { stopTimer(); }
        void timerCallback() override { ++ticks; }

        std::atomic<int> ticks { 0 };
    };
}

TEST (MessageThreadHold, NothingRunsOnTheMessageThreadWhileHeld)
{
    Ticker ticker;
    std::atomic<bool> callbackUnderWay { false }, callbackDone { false };

    // A slow callback is under way when the hold is asked for: the hold waits for its end.
    juce::MessageManager::callAsync ([&]
    {
        callbackUnderWay = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        callbackDone = true;
    });

    bool held = false, doneWhenHeld = false;
    int ticksWhileHeld = -1;

    runWhileDispatching ([&]
    {
        while (! callbackUnderWay.load())
            std::this_thread::yield();

        pelk::MessageThreadHold hold;
        held = hold.hold (10000);
        doneWhenHeld = callbackDone.load();

        const int before = ticker.ticks.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        ticksWhileHeld = ticker.ticks.load() - before;
    });

    EXPECT_TRUE (held);
    EXPECT_TRUE (doneWhenHeld) << "the callback under way finished first";
    EXPECT_EQ (ticksWhileHeld, 0);

    const int afterRelease = ticker.ticks.load();
    runWhileDispatching ([] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); });
    EXPECT_GT (ticker.ticks.load(), afterRelease) << "released, the message thread goes on";
}

TEST (MessageThreadHold, GivesUpWhenNoMessageThreadAnswers)
{
    bool held = true;

    // Nothing dispatches messages while the other thread waits.
    std::thread ([&]
    {
        pelk::MessageThreadHold hold;
        held = hold.hold (100);
    }).join();

    EXPECT_FALSE (held);

    // The message it left behind must not hold the message thread when it gets to it later.
    Ticker ticker;
    runWhileDispatching ([] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); });
    EXPECT_GT (ticker.ticks.load(), 0);
}

TEST (MessageThreadHold, ThreadsThatAlreadyKeepTheMessageThreadStillDoNotWait)
{
    pelk::MessageThreadHold onTheMessageThread;
    EXPECT_TRUE (onTheMessageThread.hold (10000));

    bool held = false;
    auto waited = juce::RelativeTime::milliseconds (10000);

    runWhileDispatching ([&]
    {
        const juce::MessageManagerLock locked;
        const auto start = juce::Time::getCurrentTime();

        pelk::MessageThreadHold hold;
        held = hold.hold (10000);
        waited = juce::Time::getCurrentTime() - start;
    });

    EXPECT_TRUE (held);
    EXPECT_LT (waited.inMilliseconds(), 5000) << "with the message manager's lock, nothing to wait for";
}
