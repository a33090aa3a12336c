#include "RealtimeHandover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
    using Handover = pelk::RealtimeHandover<int>;

    // Waits for a condition with a bound a loaded machine never reaches; false when it does.
    template <typename Condition>
    bool waitFor (Condition&& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    // Sets a flag when the test leaves, however it leaves, so that its threads end.
    struct RaiseOnExit
    {
        std::atomic<bool>& flag;
        ~RaiseOnExit() { flag = true; }
    };
}

TEST (RealtimeHandover, AnExchangeReturnsTheOldObjectOnlyOnceNoReaderHoldsIt)
{
    Handover handover;
    handover.exchange (std::make_unique<int> (1));

    std::atomic<bool> holding { false }, release { false };
    std::atomic<int> held { 0 };
    std::future<void> reader;
    std::future<std::unique_ptr<int>> exchanged;
    const RaiseOnExit releaseOnExit { release };   // raised before either is waited for

    // A block under way that read the first object.
    reader = std::async (std::launch::async, [&]
    {
        const Handover::Reader reading (handover);
        held = *reading.get();
        holding = true;

        while (! release.load())
            std::this_thread::yield();
    });

    ASSERT_TRUE (waitFor ([&] { return holding.load(); })) << "the reader began";

    exchanged = std::async (std::launch::async, [&] { return handover.exchange (std::make_unique<int> (2)); });

    // Only the reader's end can let the exchange return: a premature return is the fault.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (exchanged.wait_for (std::chrono::seconds (0)), std::future_status::timeout) << "returned while a reader held it";

    {
        // A block that begins now finds the new object at once.
        const Handover::Reader next (handover);
        EXPECT_EQ (*next.get(), 2);
    }

    release = true;
    reader.get();
    ASSERT_EQ (exchanged.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "the exchange returned after the reader ended";

    const auto previous = exchanged.get();
    ASSERT_NE (previous, nullptr);
    EXPECT_EQ (*previous, 1);
    EXPECT_EQ (held.load(), 1);
    EXPECT_EQ (*handover.get(), 2);
}

TEST (RealtimeHandover, ReadersNeverSeeAnObjectAfterItsExchangeReturned)
{
    // Each object records whether it was destroyed; a reader that finds a destroyed one shows
    // an exchange that returned too early (AddressSanitizer would also see the freed object).
    struct Tracked
    {
        explicit Tracked (std::atomic<int>& d) : destroyed (d) {}
        ~Tracked() { ++destroyed; alive = false; }

        std::atomic<int>& destroyed;
        std::atomic<bool> alive { true };
    };

    std::atomic<int> destroyed { 0 };
    pelk::RealtimeHandover<Tracked> handover;
    handover.exchange (std::make_unique<Tracked> (destroyed));

    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 }, deadReads { 0 };

    auto audio = std::async (std::launch::async, [&]
    {
        while (! stop.load())
        {
            const pelk::RealtimeHandover<Tracked>::Reader reading (handover);
            for (int i = 0; i < 50; ++i)
                deadReads += reading.get()->alive.load() ? 0 : 1;

            ++reads;
        }
    });
    const RaiseOnExit stopOnExit { stop };

    ASSERT_TRUE (waitFor ([&] { return reads.load() > 0; })) << "the audio thread began reading";

    for (int i = 0; i < 2000; ++i)
        handover.exchange (std::make_unique<Tracked> (destroyed));

    ASSERT_TRUE (waitFor ([&] { return reads.load() > 100; })) << "the audio thread read";
    stop = true;
    audio.get();

    EXPECT_EQ (destroyed.load(), 2000);
    EXPECT_EQ (deadReads.load(), 0);
}
