#include "BarMemory.h"

#include <algorithm>

namespace pelk
{

namespace
{
    constexpr int allSteps = 0xFFFF;
    constexpr int longestSuffix = 8;
    constexpr int32_t unstoredBar = 0;
    constexpr int32_t playStart = -1;

    bool keyStartsWith (const BarSlot& slot, const BarMemory::Tokens& tokens, int length) noexcept
    {
        return std::equal (slot.key.begin(), slot.key.begin() + length, tokens.begin());
    }
}

void BarMemory::empty() noexcept
{
    for (auto& slot : barSlots)
        slot.id = 0;

    recordedSteps = 0;
    chosenSlot = -1;
    slotIdHistoryCount = 0;
}

void BarMemory::followModel (int modelGeneration) noexcept
{
    if (memoryGeneration == modelGeneration)
        return;

    empty();
    memoryGeneration = modelGeneration;
}

void BarMemory::startPlay() noexcept
{
    recordedSteps = 0;
    chosenSlot = -1;
    appendHistory (playStart);
}

void BarMemory::startBar (bool keepBars, const Tokens& previousBarInputTokens, bool inputSeen) noexcept
{
    ++barStamp;

    if (! keepBars)
    {
        recordedSteps = 0;
        chosenSlot = -1;
        return;
    }

    // A bar none of whose steps was recorded (kept silent, or "keepbars" just switched on)
    // leaves no trace; one with gaps is not stored but still counts in the order of bars.
    if (recordedSteps == allSteps)
        storeBar (previousBarInputTokens);
    else if (recordedSteps != 0)
        appendHistory (unstoredBar);

    recordedSteps = 0;
    chosenSlot = predict (previousBarInputTokens, inputSeen);
}

void BarMemory::storeBar (const Tokens& key) noexcept
{
    const auto known = std::find_if (barSlots.begin(), barSlots.end(),
                                     [&key] (const BarSlot& slot) { return slot.id != 0 && slot.key == key; });

    if (known != barSlots.end())
    {
        // The same input was answered before: that answer stays the one remembered.
        known->stamp = barStamp;
        appendHistory (known->id);
        return;
    }

    auto& slot = barSlots[(size_t) chooseFreeSlot()];
    slot.id = nextSlotId;
    slot.key = key;
    slot.steps = currentBarSteps;
    slot.stamp = barStamp;

    // Unsigned, so that the count wraps instead of overflowing; 0 and -1 are never ids.
    nextSlotId = (int32_t) ((uint32_t) nextSlotId + 1u);
    if (nextSlotId == -1)
        nextSlotId = 1;

    appendHistory (slot.id);
}

int BarMemory::chooseFreeSlot() const noexcept
{
    int oldest = 0;

    for (int i = 0; i < slotCount; ++i)
    {
        if (barSlots[(size_t) i].id == 0)
            return i;

        if (barSlots[(size_t) i].stamp < barSlots[(size_t) oldest].stamp)
            oldest = i;
    }

    return oldest;
}

void BarMemory::appendHistory (int32_t id) noexcept
{
    if (slotIdHistoryCount == historyCapacity)
    {
        const auto keep = historyCapacity / 2;
        std::copy (slotIdHistory.end() - keep, slotIdHistory.end(), slotIdHistory.begin());
        slotIdHistoryCount = keep;
    }

    slotIdHistory[(size_t) slotIdHistoryCount++] = id;
}

int BarMemory::predict (const Tokens& previousBarInputTokens, bool inputSeen) const noexcept
{
    const int n = slotIdHistoryCount;
    const auto& h = slotIdHistory;
    int bestLength = 0;
    int result = -1;

    // The bar that followed the longest recent run of bars equal to the latest ones; the
    // most recent such run wins a tie.
    for (int i = n - 2; i >= 0; --i)
    {
        int length = 0;
        while (length < longestSuffix && length <= i && h[(size_t) (i - length)] == h[(size_t) (n - 1 - length)])
            ++length;

        if (length <= bestLength)
            continue;

        if (const int32_t next = h[(size_t) (i + 1)]; next != unstoredBar && next != playStart)
        {
            if (const int slot = slotHolding (next); slot >= 0)
            {
                bestLength = length;
                result = slot;
            }
        }
    }

    if (result >= 0)
        return result;

    // No order to follow: the bar remembered under the input just heard, else the one
    // used last.
    int latest = -1;

    for (int i = 0; i < slotCount; ++i)
    {
        const auto& slot = barSlots[(size_t) i];
        if (slot.id == 0)
            continue;

        if (inputSeen && slot.key == previousBarInputTokens)
            return i;

        if (latest < 0 || slot.stamp > barSlots[(size_t) latest].stamp)
            latest = i;
    }

    return latest;
}

bool BarMemory::replayStep (bool keepBars, int stepInBar, const Tokens& barInputTokens) noexcept
{
    if (! keepBars)
        return false;

    const int s = stepInBar & 15;
    recordedSteps |= 1 << s;

    const bool keep = chosenSlot >= 0 && barSlots[(size_t) chosenSlot].id != 0
                      && keyStartsWith (barSlots[(size_t) chosenSlot], barInputTokens, s);

    if (! keep)
    {
        chosenSlot = -1;

        for (int i = 0; i < slotCount; ++i)
        {
            const auto& slot = barSlots[(size_t) i];

            if (slot.id != 0 && keyStartsWith (slot, barInputTokens, s)
                && (chosenSlot < 0 || slot.stamp > barSlots[(size_t) chosenSlot].stamp))
                chosenSlot = i;
        }
    }

    if (chosenSlot < 0)
        return false;

    auto& slot = barSlots[(size_t) chosenSlot];
    slot.stamp = barStamp;
    currentBarSteps[(size_t) s] = slot.steps[(size_t) s];
    return true;
}

int BarMemory::slotHolding (int32_t id) const noexcept
{
    for (int i = 0; i < slotCount; ++i)
        if (barSlots[(size_t) i].id == id)
            return i;

    return -1;
}

} // namespace pelk
