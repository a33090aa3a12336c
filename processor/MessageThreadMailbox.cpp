/*
 * Passes calls from other threads to one delivering thread through an array of atomic marks.
 * post() gives a slot the next number of a rising count, and deliver(), run by the timer, clears
 * the marks from the lowest up and calls the handler of each. The handlers and slotCount are plain
 * members, so adding slots must be over before another thread posts or the timer runs.
 */
#include "MessageThreadMailbox.h"

namespace pelk
{

MessageThreadMailbox::MessageThreadMailbox()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        deliveryThread.store (juce::Thread::getCurrentThreadId());
}

MessageThreadMailbox::~MessageThreadMailbox()
{
    stop();
}

int MessageThreadMailbox::addSlot (std::function<void()> handler)
{
    jassert (slotCount < capacity);

    if (slotCount >= capacity)
        return -1;

    handlers[(size_t) slotCount] = std::move (handler);
    return slotCount++;
}

void MessageThreadMailbox::start()
{
    startTimer (intervalMilliseconds);
}

void MessageThreadMailbox::stop()
{
    stopTimer();
}

void MessageThreadMailbox::post (int slot) noexcept
{
    if (slot < 0 || slot >= slotCount)
        return;

    auto& mark = marks[(size_t) slot];
    if (mark.load() != 0)
        return;

    // When another poster marks the slot first, the number drawn here goes unused; only the order
    // of marks counts.
    std::uint64_t unmarked = 0;
    mark.compare_exchange_strong (unmarked, nextMark.fetch_add (1));
}

void MessageThreadMailbox::cancel (int slot) noexcept
{
    if (slot >= 0 && slot < slotCount)
        marks[(size_t) slot].store (0);
}

bool MessageThreadMailbox::isDeliveryThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == deliveryThread.load();
}

void MessageThreadMailbox::deliver()
{
    // The message thread of a host may change (JUCE lets a plug-in's message thread move).
    deliveryThread.store (juce::Thread::getCurrentThreadId());

    // Read once so that the loop ends: with end at 7, marks 3 and 5 are delivered, and a handler
    // that posts again draws 7 or more and is passed over.
    const auto end = nextMark.load();

    for (;;)
    {
        int oldest = -1;
        std::uint64_t oldestMark = end;

        for (int i = 0; i < slotCount; ++i)
        {
            const auto mark = marks[(size_t) i].load();

            if (mark != 0 && mark < oldestMark)
            {
                oldest = i;
                oldestMark = mark;
            }
        }

        if (oldest < 0)
            return;

        // Unmarked before its handler runs: a post from now on asks for one more call.
        if (marks[(size_t) oldest].compare_exchange_strong (oldestMark, 0))
            handlers[(size_t) oldest]();
    }
}

} // namespace pelk
