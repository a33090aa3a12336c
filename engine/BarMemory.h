#pragma once

#include "Phrase.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelk
{

/** One remembered bar: the input it answered and what each of its steps played. */
struct BarSlot
{
    int32_t id = 0;        // 0 = empty; never -1
    uint32_t stamp = 0;    // barStamp when last stored, matched or replayed
    std::array<int, 16> key {};     // the bar's input tokens
    std::array<StepRecord, 16> steps {};
};

/** The bars played under "keepbars", remembered by their input, and the choice of the bar
    to replay: predicted at each bar start from the order of the bars so far, revised at
    each step against the input heard so far in the bar.

    A fixed part of the processor: the audio thread only; never allocates, no lock. */
class BarMemory
{
public:
    static constexpr int slotCount = 16;
    static constexpr int historyCapacity = 64;
    using Tokens = std::array<int, 16>;

    /** Forgets every remembered bar; stamps and ids go on counting. */
    void empty() noexcept;

    /** Empties the memory when it was filled under another model generation. */
    void followModel (int modelGeneration) noexcept;

    /** Transport start: the remembered bars stay, the history marks the start. */
    void startPlay() noexcept;

    /** At a bar start, after the finished bar's tokens moved to previousBarInputTokens:
        stamps, stores the finished bar when every step of it was recorded, and predicts the
        bar to replay. */
    void startBar (bool keepBars, const Tokens& previousBarInputTokens, bool inputSeen) noexcept;

    /** At a generated step, after its record was cleared. With "keepbars" on: marks the step
        recorded and, when a remembered bar still matches the input heard in this bar
        (barInputTokens before stepInBar), copies that bar's step over the current record.
        Returns true when the step is replayed. */
    bool replayStep (bool keepBars, int stepInBar, const Tokens& barInputTokens) noexcept;

    /** Maps every pitched note and record pitch of the live slots and the current bar;
        drum notes and chord fields stay. */
    template <typename Mapping>
    void remapPitches (Mapping&& map) noexcept
    {
        for (auto& slot : barSlots)
            if (slot.id != 0)
                for (auto& record : slot.steps)
                    remapRecord (record, map);

        for (auto& record : currentBarSteps)
            remapRecord (record, map);
    }

    /** The records of the bar being played, by step in bar. */
    std::array<StepRecord, 16> currentBarSteps {};

    int getChosenSlot() const noexcept { return chosenSlot; }
    int getRecordedSteps() const noexcept { return recordedSteps; }
    uint32_t getBarStamp() const noexcept { return barStamp; }
    int32_t getNextSlotId() const noexcept { return nextSlotId; }
    const BarSlot& getSlot (int index) const noexcept { return barSlots[(size_t) index]; }
    int getHistorySize() const noexcept { return slotIdHistoryCount; }
    int32_t getHistoryEntry (int index) const noexcept { return slotIdHistory[(size_t) index]; }

private:
    void storeBar (const Tokens& key) noexcept;
    int chooseFreeSlot() const noexcept;
    void appendHistory (int32_t id) noexcept;
    int predict (const Tokens& previousBarInputTokens, bool inputSeen) const noexcept;
    int slotHolding (int32_t id) const noexcept;

    template <typename Mapping>
    static void remapRecord (StepRecord& record, Mapping& map) noexcept
    {
        auto& phrase = record.phrase;
        const int count = phrase.count < Phrase::maxNotes ? phrase.count : Phrase::maxNotes;

        for (int j = 0; j < count; ++j)
            if (auto& note = phrase.notes[(size_t) j]; note.lanes == 0)
                note.pitch = map (note.pitch);

        if (record.pitch >= 0)
            record.pitch = map (record.pitch);
    }

    std::array<BarSlot, slotCount> barSlots {};
    int recordedSteps = 0;      // bits of the steps of this bar that passed the gate with "keepbars" on
    int chosenSlot = -1;
    int32_t nextSlotId = 1;
    uint32_t barStamp = 0;
    std::array<int32_t, historyCapacity> slotIdHistory {};   // oldest first: slot id, 0 unstored, -1 play start
    int slotIdHistoryCount = 0;
    int memoryGeneration = -1;
};

} // namespace pelk
