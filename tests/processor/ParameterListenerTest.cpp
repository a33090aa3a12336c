/*
 * Checks how parameter changes reach a callback on the message thread. A change made on that
 * thread calls back at once, while changes from another thread wait in a mailbox until deliver
 * runs and are merged into one call. The previous value is tracked as changes arrive, ahead of the
 * delayed call.
 */
#include "ParameterListener.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    // The listener is declared last because it refers to the parameter, the mailbox and, through
    // the lambda, this object. It is built after them and destroyed before them.
    struct Watched
    {
        juce::AudioParameterFloat parameter { juce::ParameterID { "x", 0 }, "X", 0.0f, 10.0f, 1.0f };
        pelk::MessageThreadMailbox mailbox;
        std::vector<float> calls;
        std::unique_ptr<pelk::ParameterListener> listener =
            std::make_unique<pelk::ParameterListener> (parameter, mailbox, [this] (float value) { calls.push_back (value); });

        void set (float plain) { parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain)); }

        void setOnAnotherThread (std::vector<float> values)
        {
            // Joining before returning means the changes arrive one after another and are finished
            // when the test reads its results, and that the captured references stay valid.
            std::thread ([&] { for (auto v : values) set (v); }).join();
        }
    };
}

TEST (ParameterListener, DeliversChangesOnTheMessageThread)
{
    struct Case
    {
        const char* name;
        std::vector<float> onMessageThread;
        std::vector<float> onOtherThread;
        bool destroyBeforeDispatch;
        std::vector<float> calls;
        float previous;
    };

    // The parameter starts at 1. Changes 2, 3, 7 from another thread give one call with 7 and a
    // previous value of 3. For 2, 1 the call with 1 must still come, although 1 is also the value
    // last known to the callback.
    const Case cases[] = {
        { "a message-thread change calls back at once", { 4.0f }, {}, false, { 4.0f }, 1.0f },
        { "repeats are dropped", { 4.0f, 4.0f, 5.0f, 5.0f }, {}, false, { 4.0f, 5.0f }, 4.0f },
        { "the starting value is a repeat", { 1.0f }, {}, false, {}, 1.0f },
        { "other threads' changes coalesce into one call with the latest value", {}, { 2.0f, 3.0f, 7.0f }, false, { 7.0f }, 3.0f },
        { "a change back to the value before is still a change", {}, { 2.0f, 1.0f }, false, { 1.0f }, 2.0f },
        { "a queued call does not outlive its listener", {}, { 2.0f }, true, {}, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Watched watched;

        for (auto value : c.onMessageThread)
            watched.set (value);

        if (! c.onOtherThread.empty())
        {
            watched.setOnAnotherThread (c.onOtherThread);
            EXPECT_TRUE (watched.calls.empty()) << "nothing runs before the message thread gets to it";
        }

        if (c.destroyBeforeDispatch)
        {
            // The mailbox outlives the listener here, so the queued entry is still there when
            // deliver runs and must do nothing.
            watched.listener.reset();
        }
        else
        {
            EXPECT_FLOAT_EQ (watched.listener->getPreviousValue(), c.previous);
        }

        // Runs for the message-thread cases too, where it must not add a second call.
        watched.mailbox.deliver();
        EXPECT_EQ (watched.calls, c.calls);
    }
}
