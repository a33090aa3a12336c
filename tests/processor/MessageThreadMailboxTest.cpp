/*
 * Checks a mailbox that lets threads post numbered slots and runs their handlers later, on the
 * thread that delivers. Handlers are added first, posts then mark slots as pending, and a delivery
 * runs the pending ones in posting order and clears them. The tests call deliver() directly,
 * except where the mailbox's own timer is started and messages have to be dispatched for it to
 * fire. Repeated posts merge into one call, so a handler has to read the current state rather than
 * count posts.
 */
#include "MessageLoop.h"
#include "MessageThreadMailbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
    // A mailbox whose slots record the order in which their handlers ran.
    struct Recorder
    {
        // Slots are expected to be numbered from 0 in the order they are added, so slot i records
        // i. The handlers capture this, so a Recorder must stay where it was built.
        explicit Recorder (int slots)
        {
            for (int i = 0; i < slots; ++i)
                mailbox.addSlot ([this, i] { calls.push_back (i); });
        }

        std::vector<int> deliver()
        {
            // Cleared first, so the result holds this delivery's calls alone.
            calls.clear();
            mailbox.deliver();
            return calls;
        }

        pelk::MessageThreadMailbox mailbox;
        std::vector<int> calls;
    };
}

TEST (MessageThreadMailbox, DeliversPostsOnceEachInTheOrderTheyWereFirstPosted)
{
    struct Step
    {
        bool post;
        int slot;
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> calls;
    };

    // A post of a pending slot changes nothing, but a cancel gives up its place: post 0, cancel 0,
    // post 1, post 0 runs 1 and then 0.
    const Case cases[] = {
        { "nothing posted", {}, {} },
        { "the order of the posts, not of the slots", { { true, 2 }, { true, 0 }, { true, 1 } }, { 2, 0, 1 } },
        { "a repeated post keeps its place and runs once", { { true, 0 }, { true, 1 }, { true, 0 } }, { 0, 1 } },
        { "a cancelled post does not run", { { true, 0 }, { true, 1 }, { false, 0 } }, { 1 } },
        { "posted again after a cancel, it runs in its new place", { { true, 0 }, { false, 0 }, { true, 1 }, { true, 0 } }, { 1, 0 } },
        { "a slot that does not exist is ignored", { { true, -1 }, { true, 3 }, { false, 7 }, { true, 1 } }, { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recorder recorder (3);

        for (const auto& step : c.steps)
        {
            if (step.post)
                recorder.mailbox.post (step.slot);
            else
                recorder.mailbox.cancel (step.slot);
        }

        EXPECT_EQ (recorder.deliver(), c.calls);
        EXPECT_EQ (recorder.deliver(), std::vector<int> {}) << "a delivered post is gone";
    }
}

TEST (MessageThreadMailbox, APostMadeWhileDeliveringWaitsForTheNextDelivery)
{
    pelk::MessageThreadMailbox mailbox;
    std::vector<int> calls;
    int first = -1, second = -1;

    // Both slot numbers are captured by reference because second is assigned only after this
    // handler is added; it is read when the handler runs.
    first = mailbox.addSlot ([&]
    {
        calls.push_back (0);
        mailbox.post (second);
        mailbox.post (first);
    });
    second = mailbox.addSlot ([&] { calls.push_back (1); });

    mailbox.post (first);
    mailbox.deliver();
    EXPECT_EQ (calls, std::vector<int> { 0 });

    calls.clear();
    mailbox.deliver();
    // The handler posted second before itself, hence 1 before 0. Its post of its own slot also
    // survived, though that slot was being delivered at the time.
    EXPECT_EQ (calls, (std::vector<int> { 1, 0 }));
}

TEST (MessageThreadMailbox, NoPostFromOtherThreadsIsLost)
{
    constexpr int threads = 4, postsEach = 20000;

    pelk::MessageThreadMailbox mailbox;
    std::array<std::atomic<int>, threads> posted {};
    std::array<int, threads> seen {};

    // seen needs no atomics: handlers run inside deliver(), which this test calls from one thread.
    for (int i = 0; i < threads; ++i)
        mailbox.addSlot ([&, i] { seen[(size_t) i] = posted[(size_t) i].load(); });

    std::vector<std::thread> posters;
    for (int i = 0; i < threads; ++i)
    {
        posters.emplace_back ([&, i]
        {
            for (int n = 1; n <= postsEach; ++n)
            {
                // The value is stored before the post, so a delivery caused by post n reads n or
                // later. If a post got lost, seen could stay at an older value.
                posted[(size_t) i].store (n);
                mailbox.post (i);
            }
        });
    }

    // Delivering all along, as the message thread would.
    for (int n = 0; n < 200; ++n)
        mailbox.deliver();

    for (auto& t : posters)
        t.join();

    // With the posters joined, no further post can arrive, and this delivery must pick up whatever
    // the racing ones left.
    mailbox.deliver();

    for (int i = 0; i < threads; ++i)
        EXPECT_EQ (seen[(size_t) i], postsEach) << "the last post of thread " << i << " was delivered";
}

TEST (MessageThreadMailbox, ItsTimerDeliversOnTheMessageThreadUntilStopped)
{
    pelk::MessageThreadMailbox mailbox;
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMessageThread { true };

    const int slot = mailbox.addSlot ([&]
    {
        // Starts true and is only ever and-ed, so one call on a wrong thread leaves it false for
        // good.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        ++calls;
    });

    mailbox.start();
    std::thread ([&] { mailbox.post (slot); }).join();
    ASSERT_TRUE (pelk::test::dispatchUntil ([&] { return calls.load() == 1; }));
    EXPECT_TRUE (onMessageThread.load());

    mailbox.stop();
    mailbox.post (slot);
    // Five timer intervals give a timer that was still running several chances to deliver the
    // post.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5 * pelk::MessageThreadMailbox::intervalMilliseconds);
    EXPECT_EQ (calls.load(), 1) << "nothing is delivered once stopped";
}

TEST (MessageThreadMailbox, KnowsItsDeliveringThread)
{
    const auto onOtherThread = [] (const pelk::MessageThreadMailbox& mailbox)
    {
        // Starts true, so a false result can only come from the mailbox's answer.
        bool result = true;
        std::thread ([&] { result = mailbox.isDeliveryThread(); }).join();
        return result;
    };

    // Built on the message thread, it knows that thread at once.
    pelk::MessageThreadMailbox builtHere;
    EXPECT_TRUE (builtHere.isDeliveryThread());
    EXPECT_FALSE (onOtherThread (builtHere));

    // Built on a host's other thread, it learns the message thread from its first delivery.
    std::unique_ptr<pelk::MessageThreadMailbox> builtElsewhere;
    std::thread ([&] { builtElsewhere = std::make_unique<pelk::MessageThreadMailbox>(); }).join();
    EXPECT_FALSE (builtElsewhere->isDeliveryThread());
    EXPECT_FALSE (onOtherThread (*builtElsewhere));

    // Nothing has been posted: an empty delivery is enough to teach it the thread.
    builtElsewhere->deliver();
    EXPECT_TRUE (builtElsewhere->isDeliveryThread());
    EXPECT_FALSE (onOtherThread (*builtElsewhere));
}
