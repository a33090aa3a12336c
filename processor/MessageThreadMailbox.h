#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace pelk
{

/** What other threads hand to the message thread, without allocating, locking or touching the
    message queue: a poster marks a slot, and a timer on the message thread runs the handlers
    of the marked slots, oldest mark first. Posting a slot that is still marked changes
    nothing, so several posts before a delivery give one call. */
class MessageThreadMailbox : private juce::Timer
{
public:
    static constexpr int capacity = 8;
    static constexpr int intervalMilliseconds = 10;

    /** Built on the message thread, the mailbox knows it as its delivering thread at once;
        built on another thread, from its first delivery. */
    MessageThreadMailbox();

    /** Stops the timer. The thread that destroys the mailbox must make sure that no delivery
        is under way. */
    ~MessageThreadMailbox() override;

    /** A new slot whose handler runs on the message thread after a post; -1 once all slots
        are taken. While the owner is built, before start(); allocates. */
    int addSlot (std::function<void()> handler);

    /** Delivers from the timer from now on. Any thread. */
    void start();

    /** Stops the timer; a delivery already under way runs to its end. Any thread. */
    void stop();

    /** Marks slot for the next delivery. Any thread; lock-free, never allocates. */
    void post (int slot) noexcept;

    /** Takes back a post not yet delivered. Any thread; lock-free, never allocates. */
    void cancel (int slot) noexcept;

    /** Runs the handlers of the slots marked before this call, oldest mark first; a slot
        marked while this runs waits for the next delivery. Message thread. */
    void deliver();

    /** Whether the calling thread is the one that delivers: the message thread, as far as
        this mailbox has seen it. Unlike asking JUCE's message manager, which takes a mutex,
        this only compares thread ids. Any thread; lock-free, never allocates. */
    bool isDeliveryThread() const noexcept;

private:
    void timerCallback() override { deliver(); }

    // A mark is the order of the post that set it; 0 means not marked.
    std::array<std::atomic<std::uint64_t>, capacity> marks {};
    std::atomic<std::uint64_t> nextMark { 1 };
    std::atomic<juce::Thread::ThreadID> deliveryThread { nullptr };
    std::array<std::function<void()>, capacity> handlers;
    int slotCount = 0;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadMailbox)
};

} // namespace pelk
