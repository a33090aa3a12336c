/*
 * Checks how the notes of each step become the numbers used for lookup and hashing. Pitched notes
 * go through PitchedInput, which remembers held notes and the last note between steps, while drum
 * notes are reduced to a set of lanes by a plain function. Further tests cover the keys packed
 * from these values, the per-bar hash and comparison in BarInput, and the bounded KeyHistory.
 * Steps have to be fed in order, since the stateful types build on what came before.
 */
#include "HalcyraModel.h"
#include "InputAnalysis.h"
#include "StepClock.h"

#include <gtest/gtest.h>

using namespace pelk;

namespace
{
    InputNoteList events (std::initializer_list<InputNote> notes)
    {
        InputNoteList list;
        for (const auto& n : notes)
            list.add (n);
        return list;
    }

    InputNote on (int note, int velocity = 100) { return { 1, note, velocity }; }
    InputNote off (int note) { return { 0, note, 0 }; }
}

TEST (InputAnalysis, IntervalsFoldIntoAnOctaveKeepingTheirSign)
{
    // Whole octaves fold to 12, not 0, which keeps them apart from a repeated note. Otherwise the
    // remainder counts: -37 gives -1 and 127 gives 7.
    const struct { int interval, folded; } cases[] = {
        { 0, 0 }, { 12, 12 }, { -12, -12 }, { 13, 1 }, { 24, 12 }, { 25, 1 }, { 36, 12 },
        { -13, -1 }, { -24, -12 }, { -25, -1 }, { -37, -1 }, { 127, 7 }, { -127, -7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.interval);
        EXPECT_EQ (foldInterval (c.interval), c.folded);
    }
}

TEST (InputAnalysis, SuccessiveNotesGiveFoldedIntervals)
{
    // The value is 13 plus the folded interval, so sounding notes give 1 to 25 and 0 is left for
    // silence. For 60 then 73, the interval 13 folds to 1, giving value 14, token 75 and hash
    // input 73 % 12 + 2 = 3.
    const struct { int first, second, interval; } cases[] = {
        { 60, 73, 1 }, { 60, 36, -12 }, { 60, 35, -1 }, { 60, 72, 12 }, { 60, 60, 0 }, { 0, 127, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.first << " then " << c.second);
        PitchedInput input;

        const auto a = input.analyse (events ({ on (c.first), off (c.first) }));
        EXPECT_EQ (a.value, 13);   // the first note has no interval
        EXPECT_EQ (a.token, c.first + 2);

        const auto b = input.analyse (events ({ on (c.second) }));
        EXPECT_EQ (input.inputInterval, c.interval);
        EXPECT_EQ (b.value, 13 + c.interval);
        EXPECT_EQ (b.token, c.second + 2);
        EXPECT_EQ (b.hashInput, c.second % 12 + 2);
        EXPECT_EQ (input.lastInputNote, c.second);
    }
}

TEST (InputAnalysis, AHeldNoteSoundsUntilItsRelease)
{
    PitchedInput input;
    input.analyse (events ({ on (55), off (55) }));   // steps 1..2: an earlier note

    // A held step repeats the value of its note-on but has token 1 and hash input 1, which no
    // note-on gives because those start at 2. The last note outlives its release, so the next
    // interval can still be measured from it.
    const struct { InputNoteList step; int value, token, hashInput, firstNote; } steps[] = {
        { events ({ on (60) }), 13 + 5, 62, 2, 60 },    // step 3: note-on a fourth up
        { events ({}), 13 + 5, 1, 1, -1 },              // step 4: held through
        { events ({}), 13 + 5, 1, 1, -1 },              // step 5: held through
        { events ({ off (60) }), 0, 0, 0, -1 },         // step 6: released
        { events ({}), 0, 0, 0, -1 },                   // step 7: silence
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE (i + 3);
        const auto result = input.analyse (steps[i].step);
        EXPECT_EQ (result.value, steps[i].value);
        EXPECT_EQ (result.token, steps[i].token);
        EXPECT_EQ (result.hashInput, steps[i].hashInput);
        EXPECT_EQ (input.stepFirstNote, steps[i].firstNote);
        EXPECT_EQ (input.lastInputNote, 60);
    }
}

TEST (InputAnalysis, NotesOutsideTheMidiRangeAreIgnored)
{
    PitchedInput input;
    const auto result = input.analyse (events ({ on (-1), on (128), on (1000) }));
    EXPECT_EQ (result.token, 0);
    EXPECT_EQ (input.stepFirstNote, -1);
    EXPECT_TRUE (input.heldInputNotes.none());
}

TEST (InputAnalysis, DrumLanesCountAboveTheirThresholds)
{
    // A note-on counts only when its velocity is above the threshold, not equal to it. Where each
    // lane has its own, velocity 50 beats only the 40 of lane 3, which sets bit 3, or 0x08.
    const struct { const char* name; InputNoteList step; std::array<int, 6> thresholds; int lanes; } cases[] = {
        { "at the threshold", events ({ on (36, 10) }), { 10, 0, 0, 0, 0, 0 }, 0 },
        { "above it", events ({ on (36, 11) }), { 10, 0, 0, 0, 0, 0 }, 0x01 },
        { "threshold 0 counts every note-on", events ({ on (38, 1) }), {}, 0x02 },
        { "no lane below 35", events ({ on (34) }), {}, 0 },
        { "no lane above 82", events ({ on (83) }), {}, 0 },
        { "note-offs never count", events ({ off (36) }), {}, 0 },
        { "each lane its own threshold", events ({ on (42, 50), on (46, 50), on (49, 50) }), { 0, 0, 60, 40, 0, 50 }, 0x08 },
        { "every lane", events ({ on (35), on (40), on (82), on (46), on (41), on (59) }), {}, 0x3F },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int lanes = drumLaneSet (c.step, c.thresholds);
        EXPECT_EQ (lanes, c.lanes);

        // The added 0x100 keeps drum tokens clear of pitched ones, which end at 127 + 2 = 129.
        const auto input = drumStepInput (lanes);
        EXPECT_EQ (input.value, c.lanes);
        EXPECT_EQ (input.token, c.lanes != 0 ? (c.lanes | 0x100) : 0);
        EXPECT_EQ (input.hashInput, input.token);
    }
}

TEST (InputAnalysis, InputKeysCarryValueAndPositionClass)
{
    HalcyraModel model ({});
    model.legacy = false;
    HalcyraModel legacy ({});
    legacy.legacy = true;

    // The low six bits hold the value and the next two the step modulo 4, so step -1 counts as 3.
    // Legacy models differ at step 3, which gets class 1 there, while step 7 gets 3 in both.
    const struct { int value; int64_t step; uint32_t key, legacyKey; } cases[] = {
        { 13, 0, 13, 13 },
        { 13, 1, 13 | 0x40, 13 | 0x40 },
        { 25, 3, 25 | 0xC0, 25 | 0x40 },
        { 0, 6, 0x80, 0x80 },
        { 1, 7, 1 | 0xC0, 1 | 0xC0 },
        { 0x13F, 4, 0x3F, 0x3F },   // only six value bits
        { 5, -1, 5 | 0xC0, 5 | 0xC0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.value << " at " << c.step);
        EXPECT_EQ (model.zuzevaKey (c.value, c.step), c.key);
        EXPECT_EQ (legacy.zuzevaKey (c.value, c.step), c.legacyKey);
    }
}

TEST (InputAnalysis, OwnVoiceKeysFoldLevelsWhenTheKitAsks)
{
    // Eleven lanes of two bits fill bits 0 to 21, and the step modulo 4 goes in bits 22 and 23.
    // Folding turns any sounding level into 2, so 1 and 3 give the same key. Higher bits of the
    // value must be dropped, or they would spill into the step class.
    const struct { uint32_t value; int64_t step; bool fold; uint32_t key; } cases[] = {
        { 0, 0, false, 0 },
        { 0x3, 1, false, 0x3 | (1u << 22) },
        { 0x1, 2, true, 0x2 | (2u << 22) },
        { 0x3, 3, true, 0x2 | (3u << 22) },
        { 0x155555, 4, true, 0x2AAAAA },         // every lane low
        { 0x3FFFFF, 5, true, 0x2AAAAA | (1u << 22) },
        { 0xFFC00001, 0, false, 0x1 },           // bits above the eleven lanes are dropped
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::hex << c.value << " fold " << c.fold);
        EXPECT_EQ (ownVoiceKey (c.value, c.step, c.fold), c.key);
    }
}

TEST (InputAnalysis, EqualBarsHashEquallyOnlyWithBarRestarts)
{
    const StepInput bar[] = { { 0, 62, 2 }, { 0, 1, 1 }, { 0, 0, 0 }, { 0, 0x101, 0x101 } };

    for (const bool continueHash : { false, true })
    {
        SCOPED_TRACE (continueHash ? "hash continues across bars" : "hash restarts at bars");
        BarInput input;
        std::vector<uint64_t> first, second;

        input.startBar (continueHash);
        for (int i = 0; i < 4; ++i)
        {
            input.record (i, bar[i]);
            first.push_back (input.inputHash);
        }

        input.startBar (continueHash);
        for (int i = 0; i < 4; ++i)
        {
            input.record (i, bar[i]);
            second.push_back (input.inputHash);
        }

        // The first bar continues from lastHashInput 0, the second from 0x101.
        EXPECT_EQ (first == second, ! continueHash);
        // Starting a bar moves the tokens of the one before into previousBarInputTokens, whichever
        // way the hash begins.
        EXPECT_EQ (input.previousBarInputTokens, input.barInputTokens);
    }
}

TEST (InputAnalysis, HashIsFnvOverHashInputPlusOne)
{
    // The input plus one is XORed in before the multiplication, which wraps at 64 bits. Input -1
    // therefore XORs in 0 and leaves only the product.
    EXPECT_EQ (hashStep (inputHashStart, 0), (inputHashStart ^ 1) * 0x100000001b3ull);
    EXPECT_EQ (hashStep (inputHashStart, -1), inputHashStart * 0x100000001b3ull);
    EXPECT_EQ (hashStep (0, -2), ~0ull * 0x100000001b3ull);   // -1 widened with its sign
}

TEST (InputAnalysis, DepartureFromThePreviousBarIsTakenOnce)
{
    BarInput input;
    input.startBar (false);
    for (int i = 0; i < 16; ++i)
    {
        input.record (i, { 0, i == 6 ? 0 : 1, 1 });
        EXPECT_FALSE (input.takeDeparture (i)) << "nothing came before the first bar";
    }

    input.startBar (false);
    std::vector<int> departures;
    for (int i = 0; i < 16; ++i)
    {
        // The step has to be recorded before takeDeparture compares it with the same step of the
        // bar before. Only the token at step 6 differs, 0 then and 1 now.
        input.record (i, { 0, 1, 1 });
        if (input.takeDeparture (i))
            departures.push_back (i);
    }

    EXPECT_EQ (departures, std::vector<int> { 6 });
}

TEST (InputAnalysis, HistoriesTrimBeforeTheyOutgrowTheirRoom)
{
    KeyHistory history;
    const auto* storage = history.keys().data();

    for (uint32_t i = 0; i < 64; ++i)
        history.append (i);

    EXPECT_EQ (history.size(), 64u);
    history.append (64);
    // The append to a full history first drops the oldest 32 keys, so 32 to 63 stay and 64 makes
    // 33.
    ASSERT_EQ (history.size(), 33u);
    EXPECT_EQ (history.keys().front(), 32u);
    EXPECT_EQ (history.keys().back(), 64u);

    while (history.size() < 64)
        history.append (1000);

    // A start symbol inserted into a full history fits the one spare key...
    history.insertStartBefore (7);
    // The symbol goes in at 65 - 8 = 57, which leaves exactly seven keys behind it.
    ASSERT_EQ (history.size(), 65u);
    EXPECT_EQ (history.keys()[65 - 8], startSymbol);

    // ...and bars of insertions without appends never grow it further.
    for (int bar = 0; bar < 100; ++bar)
        history.insertStartBefore (16);

    EXPECT_LE (history.size(), 65u);
    // The same address shows that the keys were never reallocated, so the room set aside at the
    // start was enough throughout.
    EXPECT_EQ (history.keys().data(), storage);
}

TEST (InputAnalysis, StartSymbolGoesInFrontOfTheBarsSteps)
{
    // The symbol has count keys after it, or goes to the very front when the history holds fewer
    // than that.
    const struct { size_t keys, count; std::vector<uint32_t> expected; } cases[] = {
        { 3, 2, { 0, startSymbol, 1, 2 } },
        { 3, 3, { startSymbol, 0, 1, 2 } },
        { 3, 16, { startSymbol, 0, 1, 2 } },
        { 0, 1, { startSymbol } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.keys << " keys, " << c.count);
        KeyHistory history;
        for (uint32_t i = 0; i < c.keys; ++i)
            history.append (i);

        history.insertStartBefore (c.count);
        EXPECT_EQ (history.keys(), c.expected);
    }
}

TEST (InputAnalysis, BarGate)
{
    // A bar plays when its distance from shift is a multiple of every, including bars before the
    // shift: with 4 and 6, bar 2 plays as well as 6 and 10. Bar -1 never plays, not even when
    // every bar does.
    const struct { int every, shift; std::vector<int> playing; } cases[] = {
        { 1, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { 3, 3, { 0, 3, 6, 9 } },
        { 2, 1, { 1, 3, 5, 7, 9, 11 } },
        { 4, 6, { 2, 6, 10 } },
        { 8, 8, { 0, 8 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "every " << c.every << " shift " << c.shift);
        std::vector<int> playing;
        for (int bar = -1; bar < 12; ++bar)
            if (barPlays (bar, c.every, c.shift))
                playing.push_back (bar);

        EXPECT_EQ (playing, c.playing);
    }
}
