/*
 * Checks how a detector gathers weight per pitch class from note-ons and held notes, and when that
 * weight justifies replacing the scale in force. Feeding adds to the weights and decay shrinks
 * them; detect then reads them together with the current root and mask, and writes a new pair only
 * if it returns true. A helper builds detectors with chosen weights, so the detection tests can be
 * written as plain tables.
 */
#include "ScaleDetector.h"
#include "Scales.h"

#include <gtest/gtest.h>

#include <map>

using scale::Detector;

namespace
{
    // Bit n stands for pitch class n counted from C, whatever the root: 0, 2, 4, 5, 7, 9 and 11
    // here. G Mixolydian therefore has this same mask with root 7.
    constexpr int cMajor = 0xAB5;

    // Weights by pitch class, each heard as note-ons at weak steps (strength 1), plus a
    // half for a fraction of .5 (a note held through one step).
    Detector heard (const std::map<int, double>& weights)
    {
        Detector detector;

        for (const auto& [pc, weight] : weights)
        {
            pelk::InputNoteList events;
            for (int i = 0; i < (int) weight; ++i)
                events.add ({ 1, 60 + pc, 100 });
            detector.feed ({}, {}, events, 1);

            // The exact comparison works because .5 has an exact binary form. A weight of 2.5
            // becomes two note-ons and one held step.
            if (weight - (int) weight == 0.5)
            {
                std::bitset<128> held;
                held.set ((size_t) (48 + pc));
                detector.feed (held, held, {}, 1);
            }
        }

        return detector;
    }
}

TEST (ScaleDetector, FeedingWeighsNoteOnsByPositionAndHeldNotes)
{
    Detector detector;
    std::bitset<128> before, after;
    before.set (60);        // C held through
    before.set (64);        // E released
    after.set (60);
    after.set (67);         // G struck

    pelk::InputNoteList events;
    events.add ({ 0, 64, 0 });
    events.add ({ 1, 67, 90 });
    events.add ({ 1, 79, 90 });   // G again, an octave up: counts twice
    // Step 24 is step 8 of the second bar, where each note-on weighs 3. The held C still adds just
    // 0.5, and the struck G isn't counted again as held.
    detector.feed (before, after, events, 16 + 8);

    const auto& w = detector.getWeights();
    EXPECT_DOUBLE_EQ (w[0], 0.5);
    EXPECT_DOUBLE_EQ (w[4], 0.0) << "a release weighs nothing";
    EXPECT_DOUBLE_EQ (w[7], 2 * 3.0) << "step 8 of a bar";

    detector.decay();
    // One decay keeps three quarters: 6 becomes 4.5.
    EXPECT_DOUBLE_EQ (detector.getWeights()[7], 4.5);
}

TEST (ScaleDetector, NeedsThreePitchClassesAndAWeightOfEight)
{
    const struct { const char* name; std::map<int, double> weights; bool detects; } cases[] = {
        { "two pitch classes", { { 0, 10 }, { 7, 10 } }, false },
        { "three, total 7.5", { { 0, 3 }, { 4, 2.5 }, { 7, 2 } }, false },
        { "three, total 8", { { 0, 3 }, { 4, 3 }, { 7, 2 } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int root = -1, mask = -1;
        // With Chromatic in force a found scale always replaces it, so the result depends only on
        // the two minimums.
        EXPECT_EQ (heard (c.weights).detect (0, scale::chromatic, root, mask), c.detects);
    }
}

TEST (ScaleDetector, ChoosesTheBestScaleWithHysteresis)
{
    const auto rotated = [] (int row, int root) { return scale::rotateLeft (scale::known[(size_t) row].mask, root); };
    // These are row numbers in scale::known, so reordering that table means changing them too. Its
    // masks are relative to the root, which is why rotated turns them to absolute pitch classes.
    constexpr int ionian = 21, dorian = 7, aeolian = 1;

    // The seven pitch classes of C major, C weighing c, G weighing g, the rest 4 each.
    const auto major = [] (double c, double g)
    {
        return std::map<int, double> { { 0, c }, { 2, 4 }, { 4, 4 }, { 5, 4 }, { 7, g }, { 9, 4 }, { 11, 4 } };
    };

    struct Case
    {
        const char* name;
        std::map<int, double> weights;
        int root, mask;              // in force
        bool replaces;
        int newRoot, newMask;
    };

    // The same seven pitch classes fit several roots, so the root's own weight decides, and a
    // challenger must lead by more than a sixth of the total. With G at 9 the total is 33 and the
    // lead of 5 misses 5.5; with G at 10 the total is 34 and the lead of 6 beats 5.67.
    const Case cases[] = {
        { "Chromatic always goes: equal scores, the lowest root", major (4, 4), 0, scale::chromatic, true, 0, rotated (ionian, 0) },
        { "C major stays on its own pitch classes", major (4, 4), 0, cMajor, false, 0, 0 },
        { "G outweighing C by less than total/6 keeps C major", major (4, 9), 0, cMajor, false, 0, 0 },
        { "G outweighing C by more moves to G Mixolydian", major (4, 10), 0, cMajor, true, 7, cMajor },
        { "D on top: D Dorian", { { 2, 8 }, { 4, 2 }, { 5, 2 }, { 7, 2 }, { 9, 2 }, { 11, 2 }, { 0, 2 } },
          0, scale::chromatic, true, 2, rotated (dorian, 2) },
        { "C minor heard over C major", { { 0, 6 }, { 2, 3 }, { 3, 3 }, { 5, 3 }, { 7, 4 }, { 8, 3 }, { 10, 3 } },
          0, cMajor, true, 0, rotated (aeolian, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int root = -1, mask = -1;
        const bool replaces = heard (c.weights).detect (c.root, c.mask, root, mask);

        EXPECT_EQ (replaces, c.replaces);
        // Without a replacement the expected root and mask in the table are mere fillers, so they
        // are not compared.
        if (c.replaces)
        {
            EXPECT_EQ (root, c.newRoot);
            EXPECT_EQ (mask, c.newMask);
        }
    }
}
