/*
 * Plays bars of sixteen steps into a BarMemory and checks what it stores, what it replays and
 * which slot it chooses for the next bar. Most tests go through Player, which asks replayStep at
 * each step, generates a value when that declines, and closes the bar with startBar. A generated
 * value is the bar's number times 100 plus the step, so 209 was made in bar 2 at step 9 and shows
 * its origin wherever it is replayed. The tests with gaps, silent bars or a full history call the
 * memory directly.
 */
#include "BarMemory.h"

#include <gtest/gtest.h>

#include <vector>

using pelk::BarMemory;

namespace
{
    using Tokens = BarMemory::Tokens;

    // An input pattern: one token per step, all unlike another pattern's from step 0 on.
    Tokens pattern (int n)
    {
        Tokens tokens {};
        // Steps 0, 4, 8 and 12 hold 0x100 + n, the others 0: 0x101 for pattern (1), 0x102 for
        // pattern (2). Tests change a step that holds 0 to get a key that shares a longer prefix.
        for (int s = 0; s < 16; ++s)
            tokens[(size_t) s] = (s % 4 == 0) ? 0x100 + n : 0;
        return tokens;
    }

    // The engine's side of the memory: steps heard one behind, generated steps marked with
    // the bar's number, the bar start after the sixteenth step.
    struct Player
    {
        Player()
        {
            // startPlay enters a -1 in the history. The startBar after it has no recorded steps to
            // close, so it adds no entry.
            memory.startPlay();
            memory.startBar (true, {}, false);
        }

        /** Plays one bar under input; returns each step's value, replayed or generated. */
        std::vector<int> playBar (const Tokens& input, bool keepBars = true)
        {
            ++bars;
            Tokens heard {};
            std::vector<int> values;

            for (int s = 0; s < 16; ++s)
            {
                // This is the memory's own record, not a copy: what replayStep or the code below
                // leaves in it is what startBar stores.
                auto& record = memory.currentBarSteps[(size_t) s];
                record = {};

                if (! memory.replayStep (keepBars, s, heard))
                {
                    record.valid = true;
                    record.valuePresent = true;
                    record.value = bars * 100 + s;
                }

                values.push_back (record.value);
                // Added only after the step has been decided, so a token at step 5 can first
                // influence step 6.
                heard[(size_t) s] = input[(size_t) s];
            }

            // The whole input becomes the key of the bar just played, and the slot for the next
            // bar is chosen.
            memory.startBar (keepBars, input, true);
            return values;
        }

        std::vector<int> generated (int bar) const
        {
            std::vector<int> values;
            for (int s = 0; s < 16; ++s)
                values.push_back (bar * 100 + s);
            return values;
        }

        // Oldest first: -1 is a play start, 0 a bar that was not stored whole, any other number
        // the id of the bar's slot.
        std::vector<int> history() const
        {
            std::vector<int> ids;
            for (int i = 0; i < memory.getHistorySize(); ++i)
                ids.push_back (memory.getHistoryEntry (i));
            return ids;
        }

        int liveSlots() const
        {
            int count = 0;
            // An id of 0 marks an unused slot; ids given out start at 1.
            for (int i = 0; i < BarMemory::slotCount; ++i)
                count += memory.getSlot (i).id != 0 ? 1 : 0;
            return count;
        }

        BarMemory memory;
        // Counts replayed bars too, so a bar that departs from its replay continues with its own
        // number.
        int bars = 0;
    };
}

TEST (BarMemory, ARepeatedBarIsStoredOnceAndReplayed)
{
    Player player;
    const auto p = pattern (1);

    EXPECT_EQ (player.playBar (p), player.generated (1));

    // Held by reference and read again after the second bar, to see the new stamp.
    const auto& slot = player.memory.getSlot (0);
    EXPECT_EQ (slot.id, 1);
    EXPECT_EQ (slot.key, p);
    EXPECT_EQ (slot.stamp, player.memory.getBarStamp());
    EXPECT_EQ (slot.steps[5].value, 105);
    EXPECT_EQ (player.history(), (std::vector<int> { -1, 1 }));
    EXPECT_EQ (player.memory.getChosenSlot(), 0) << "no order yet: the slot keyed like the bar just heard";

    EXPECT_EQ (player.playBar (p), player.generated (1)) << "note for note";
    EXPECT_EQ (player.liveSlots(), 1) << "found by its key: only restamped";
    EXPECT_EQ (slot.stamp, player.memory.getBarStamp());
    // Still 2: the repeated bar used up no id.
    EXPECT_EQ (player.memory.getNextSlotId(), 2);
    EXPECT_EQ (player.history(), (std::vector<int> { -1, 1, 1 }));
}

TEST (BarMemory, TheInputDepartingEndsTheReplay)
{
    Player player;
    const auto p = pattern (1);
    player.playBar (p);

    // Step 5's token differs: it is heard at step 6, so steps 0..5 replay.
    auto q = p;
    q[5] = 7;
    // Bar 2 gives 100 to 105 from the replay, then 206 to 215 of its own. The tokens after step 5
    // match p again, but the prefix heard no longer does, so the replay does not resume.
    const auto values = player.playBar (q);

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (values[(size_t) s], s < 6 ? 100 + s : 200 + s) << "step " << s;

    const auto& slot = player.memory.getSlot (1);
    EXPECT_EQ (slot.id, 2) << "another key: a new slot";
    EXPECT_EQ (slot.key, q);
    EXPECT_EQ (slot.steps[3].value, 103) << "replayed steps are stored as played";
    EXPECT_EQ (slot.steps[9].value, 209);
}

TEST (BarMemory, AnotherSlotSharingThePrefixTakesOver)
{
    Player player;
    const auto p = pattern (1);
    auto q = p;
    q[10] = 7;

    player.playBar (p);   // slot 0
    player.playBar (q);   // slot 1: replays p up to step 10

    // Predicted: q (keyed like the bar just heard); the input is p, which leaves q after step 10.
    ASSERT_EQ (player.memory.getChosenSlot(), 1);
    const auto values = player.playBar (p);

    // Steps 0 to 10 are the same in both slots and would prove nothing. From step 11 slot 0 holds
    // 111 to 115 and slot 1 holds 211 to 215.
    for (int s = 11; s < 16; ++s)
        EXPECT_EQ (values[(size_t) s], 100 + s) << "p's own steps from step 11, not q's " << 200 + s;

    EXPECT_EQ (player.liveSlots(), 2) << "p was found by its key, not stored again";
}

TEST (BarMemory, TheLeastRecentlyStampedSlotMakesRoom)
{
    Player player;

    // Sixteen different keys fill slots 0 to 15 in order, with ids 1 to 16.
    for (int n = 1; n <= 16; ++n)
        player.playBar (pattern (n));

    // Pattern 1 again restamps slot 0; the order then predicts pattern 2's slot 1, whose
    // first step replays before the new input departs, so slot 2 is the least recent.
    player.playBar (pattern (1));
    player.playBar (pattern (17));

    EXPECT_EQ (player.liveSlots(), 16);
    EXPECT_EQ (player.memory.getSlot (0).key, pattern (1));
    EXPECT_EQ (player.memory.getSlot (1).key, pattern (2));
    // Id 17 and not 18, as the repeat of pattern 1 took none.
    EXPECT_EQ (player.memory.getSlot (2).id, 17);
    EXPECT_EQ (player.memory.getSlot (2).key, pattern (17));
    EXPECT_EQ (player.memory.getSlot (3).key, pattern (4));
}

TEST (BarMemory, PredictsTheBarThatFollowedTheSameOrder)
{
    struct Case
    {
        const char* name;
        std::vector<int> bars;
        int predicted;   // the pattern whose slot is chosen at the next bar start
    };

    // In the first case the run A B A has occurred before and was followed by B. In the second
    // only A repeats, followed once by B and later by C.
    const Case cases[] = {
        { "A B A B A: B follows, before any of its input", { 1, 2, 1, 2, 1 }, 2 },
        { "A B A C A: equal runs, the more recent wins", { 1, 2, 1, 3, 1 }, 3 },
        { "A B C: no run repeats, the bar just heard", { 1, 2, 3 }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player;

        for (int n : c.bars)
            player.playBar (pattern (n));

        const int chosen = player.memory.getChosenSlot();
        // The index may be -1 when no slot is chosen, which getSlot must not be given.
        ASSERT_GE (chosen, 0);
        EXPECT_EQ (player.memory.getSlot (chosen).key, pattern (c.predicted));

        // The first step's empty prefix keeps the prediction.
        player.memory.currentBarSteps[0] = {};
        EXPECT_TRUE (player.memory.replayStep (true, 0, {}));
        EXPECT_EQ (player.memory.getChosenSlot(), chosen);
        EXPECT_EQ (player.memory.currentBarSteps[0].value, player.memory.getSlot (chosen).steps[0].value);
    }
}

TEST (BarMemory, IncompleteBarsAreNotStored)
{
    Player player;

    // "keepbars" switched on in mid-bar: a gap.
    Tokens heard {};
    // Steps 0 to 7 never reach replayStep, so the bar is entered as 0 and takes no slot.
    for (int s = 8; s < 16; ++s)
        player.memory.replayStep (true, s, heard);
    player.memory.startBar (true, pattern (1), true);

    EXPECT_EQ (player.liveSlots(), 0);
    EXPECT_EQ (player.history(), (std::vector<int> { -1, 0 }));

    // A bar the gate kept silent records nothing and leaves no trace.
    player.memory.startBar (true, pattern (1), true);
    EXPECT_EQ (player.history(), (std::vector<int> { -1, 0 }));
}

TEST (BarMemory, KeepBarsOffRemembersNothingAndForgetsNothing)
{
    Player player;
    player.playBar (pattern (1));

    // Although the key is known and slot 0 was chosen, every step is generated: 200 to 215.
    EXPECT_EQ (player.playBar (pattern (1), false), player.generated (2));
    EXPECT_EQ (player.memory.getChosenSlot(), -1);
    EXPECT_EQ (player.memory.getRecordedSteps(), 0);
    EXPECT_EQ (player.history(), (std::vector<int> { -1, 1 }));

    // No steps were recorded, so this adds no bar; it only chooses a slot by the key it is given.
    player.memory.startBar (true, pattern (1), true);
    EXPECT_EQ (player.memory.getChosenSlot(), 0) << "switched on again, the slot is still there";
}

TEST (BarMemory, EmptyingForgetsTheBarsButNotTheCounts)
{
    Player player;
    player.playBar (pattern (1));
    const auto stamp = player.memory.getBarStamp();

    player.memory.startPlay();
    EXPECT_EQ (player.liveSlots(), 1) << "a play start keeps the bars";
    EXPECT_EQ (player.history(), (std::vector<int> { -1, 1, -1 }));

    player.memory.followModel (0);
    EXPECT_EQ (player.liveSlots(), 0) << "the first model generation it sees";
    EXPECT_EQ (player.history(), std::vector<int> {});
    EXPECT_EQ (player.memory.getChosenSlot(), -1);

    player.playBar (pattern (1));
    player.memory.followModel (0);
    EXPECT_EQ (player.liveSlots(), 1) << "the same generation keeps them";

    player.memory.empty();
    EXPECT_EQ (player.liveSlots(), 0);
    EXPECT_EQ (player.memory.getRecordedSteps(), 0);
    // One bar was played since the stamp was taken; neither the play start nor the emptying moved
    // it.
    EXPECT_EQ (player.memory.getBarStamp(), stamp + 1);

    player.playBar (pattern (1));
    // Ids 1 and 2 went to the bars forgotten above.
    EXPECT_EQ (player.memory.getSlot (0).id, 3) << "ids go on counting";
}

TEST (BarMemory, TheHistoryKeepsItsNewestHalfWhenFull)
{
    BarMemory memory;

    for (int i = 0; i < 63; ++i)
        memory.startPlay();

    // A single step is enough to make the bar count as begun, so closing it enters a 0 as the 64th
    // entry.
    memory.replayStep (true, 3, {});
    memory.startBar (true, {}, false);   // an incomplete bar: 0
    ASSERT_EQ (memory.getHistorySize(), 64);

    memory.startPlay();
    // The newest 32 of the 64 entries stay and the new -1 follows them. The 0 moves from index 63
    // to 31.
    ASSERT_EQ (memory.getHistorySize(), 33);
    EXPECT_EQ (memory.getHistoryEntry (30), -1);
    EXPECT_EQ (memory.getHistoryEntry (31), 0);
    EXPECT_EQ (memory.getHistoryEntry (32), -1);
}
