#include "MessageLoop.h"
#include "MessageThreadHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

    /** Dispatches messages until the ticker has counted past `past`, for ten seconds at most:
        a loaded machine may take a while to get to the timer. */
    bool ticksPast (const Ticker& ticker, int past)
    {
        runWhileDispatching ([&]
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            while (ticker.ticks.load() <= past && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

        return ticker.ticks.load() > past;
    }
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

    EXPECT_TRUE (ticksPast (ticker, ticker.ticks.load())) << "released, the message thread goes on";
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
    EXPECT_TRUE (ticksPast (ticker, 0));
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
