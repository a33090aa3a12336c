/*
 * Checks the measures taken from lists of notes: rhythm, one-note-per-step lines, drum placement,
 * pitch and consonance with an input. Starts and lengths are in steps, sixteen to a bar and four
 * to a beat, and an onset belongs to its nearest step. Most tests walk a table of named cases,
 * building notes with the two helpers below and comparing one call's result with figures worked
 * out by hand. Pitch and consonance results are optional, so a measure with nothing to judge is
 * told apart from a share of zero.
 */
#include "NoteStatistics.h"

#include <gtest/gtest.h>

using namespace pelk::evaluate;
using pelk::songs::SongNote;

namespace
{
    // Pitch, length and velocity are the same for all the notes, so cases built this way differ
    // only in where notes start.
    std::vector<SongNote> onsets (std::initializer_list<double> starts, int note = 60)
    {
        std::vector<SongNote> notes;
        for (const auto start : starts)
            notes.push_back ({ start, 1.0, note, 100 });

        return notes;
    }

    // Pairs with equal starts make a chord. Notes stay in the order given, which lets a case pass
    // them out of time order.
    std::vector<SongNote> line (std::initializer_list<std::pair<double, int>> startsAndNotes)
    {
        std::vector<SongNote> notes;
        for (const auto& [start, note] : startsAndNotes)
            notes.push_back ({ start, 1.0, note, 100 });

        return notes;
    }
}

TEST (NoteStatistics, Rhythm)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        int bars;
        // Filled by position: notes per bar, on-beat share, off-beat share, then the shares of
        // bars with a downbeat, without onsets, and full.
        RhythmStatistics expected;
    };

    std::vector<SongNote> everyStep;
    for (int step = 0; step < 16; ++step)
        everyStep.push_back ({ (double) step, 1.0, 60, 100 });

    // Notes per bar counts notes, while the beat shares count onset steps: the chord case has 4
    // notes but only steps 0 and 2, hence 0.5 and 0.5. Off-beat means two steps after a beat, so
    // of steps 1, 2, 6, 10 and 14 four count, giving 0.8. Start 15.6 rounds to step 16, the
    // downbeat of bar two, so neither bar is empty. With zero bars the result equals a default
    // one.
    const Case cases[] = {
        { "nothing", {}, 2, { 0, 0, 0, 0, 1, 0 } },
        { "quarters in the first of two bars", onsets ({ 0, 4, 8, 12 }), 2, { 2, 1, 0, 0.5, 0.5, 0 } },
        { "eighth off-beats and a sixteenth", onsets ({ 1, 2, 6, 10, 14 }), 1, { 5, 0, 0.8, 0, 0, 0 } },
        { "a chord is one onset but several notes", line ({ { 0, 60 }, { 0, 64 }, { 0, 67 }, { 2, 62 } }), 1, { 4, 0.5, 0.5, 1, 0, 0 } },
        { "onsets round to the nearest step, across the bar line", onsets ({ 3.6, 15.6 }), 2, { 1, 1, 0, 0.5, 0, 0 } },
        { "onsets outside the bars are left out", onsets ({ -3, 16, 20 }), 1, { 0, 0, 0, 0, 1, 0 } },
        { "every step of the bar", everyStep, 1, { 16, 0.25, 0.25, 1, 0, 1 } },
        { "no bars", onsets ({ 0 }), 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = measureRhythm (c.notes, c.bars);
        EXPECT_DOUBLE_EQ (got.notesPerBar, c.expected.notesPerBar);
        EXPECT_DOUBLE_EQ (got.onBeatShare, c.expected.onBeatShare);
        EXPECT_DOUBLE_EQ (got.offBeatShare, c.expected.offBeatShare);
        EXPECT_DOUBLE_EQ (got.downbeatBarShare, c.expected.downbeatBarShare);
        EXPECT_DOUBLE_EQ (got.emptyBarShare, c.expected.emptyBarShare);
        EXPECT_DOUBLE_EQ (got.fullBarShare, c.expected.fullBarShare);
    }
}

TEST (NoteStatistics, SingleLineTakesOneNotePerOnsetStep)
{
    // Starts 0, 0.2 and -0.3 all round to step 0 and compete for one place; the doubled 65 at step
    // 3 must shrink to one note.
    const auto chordsAndARun = line ({ { 0, 64 }, { 0.2, 60 }, { -0.3, 67 }, { 2, 62 }, { 3, 65 }, { 3, 65 } });

    const auto pitchesOf = [] (const std::vector<SongNote>& notes)
    {
        std::vector<std::pair<double, int>> result;
        for (const auto& note : notes)
            result.emplace_back (note.start, note.note);

        return result;
    };

    // True keeps the lowest note of a step and false the highest. The chosen note keeps its own
    // start, 0.2 or -0.3, instead of the rounded step.
    EXPECT_EQ (pitchesOf (singleLine (chordsAndARun, true)), (std::vector<std::pair<double, int>> { { 0.2, 60 }, { 2, 62 }, { 3, 65 } }));
    EXPECT_EQ (pitchesOf (singleLine (chordsAndARun, false)), (std::vector<std::pair<double, int>> { { -0.3, 67 }, { 2, 62 }, { 3, 65 } }));
    EXPECT_TRUE (singleLine ({}, true).empty());
}

TEST (NoteStatistics, KickOnOneAndSnareOnTwoAndFour)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        int bars;
        double kickOnOne, snareOnTwoAndFour;
    };

    // The kick share is per bar, the snare share per beat 2 or 4, of which each bar has two. In
    // the first case the snares at 4 and 28 fill two of four such beats, giving 0.5.
    const Case cases[] = {
        { "both bass drums and both snares count", line ({ { 0, 36 }, { 16, 35 }, { 4, 38 }, { 28, 40 } }), 2, 1.0, 0.5 },
        { "a full backbeat", line ({ { 0, 36 }, { 4, 38 }, { 12, 38 } }), 1, 1.0, 1.0 },
        { "a bass drum beside a hi-hat on beat 1", line ({ { 0, 42 }, { 0, 36 } }), 1, 1.0, 0.0 },
        { "hits off those beats", line ({ { 1, 36 }, { 8, 38 }, { 4, 36 }, { 12, 42 } }), 1, 0.0, 0.0 },
        { "nothing", {}, 4, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = measureDrums (c.notes, c.bars);
        EXPECT_DOUBLE_EQ (got.kickOnOneShare, c.kickOnOne);
        EXPECT_DOUBLE_EQ (got.snareOnTwoAndFourShare, c.snareOnTwoAndFour);
    }
}

TEST (NoteStatistics, InKeyShare)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        int tonic;
        const char* mode;
        std::optional<double> expected;
    };

    // The tonic is a pitch class from 0 for C, and octaves are ignored: in A minor, 44 and 80 are
    // both G#, so two of four notes fit. The capital in "Mixolydian" must not matter.
    const Case cases[] = {
        { "C major: F# is out", line ({ { 0, 60 }, { 1, 64 }, { 2, 66 } }), 0, "major", 2.0 / 3.0 },
        { "A minor: G# is out in every octave", line ({ { 0, 57 }, { 1, 44 }, { 2, 80 }, { 3, 67 } }), 9, "minor", 0.5 },
        { "D dorian: B in, B flat out", line ({ { 0, 71 }, { 1, 70 } }), 2, "dorian", 0.5 },
        { "G mixolydian: F in, F# out", line ({ { 0, 65 }, { 1, 66 } }), 7, "Mixolydian", 0.5 },
        { "chord notes count one by one", line ({ { 0, 60 }, { 0, 63 }, { 0, 67 } }), 0, "major", 2.0 / 3.0 },
        { "an unknown mode", line ({ { 0, 60 } }), 0, "bluesy", std::nullopt },
        { "no notes", {}, 0, "major", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = measurePitches (c.notes, 4, c.tonic, c.mode).inKeyShare;
        // Stops the test on a mismatch, so the values below are read only when both exist.
        ASSERT_EQ (got.has_value(), c.expected.has_value());

        if (got.has_value())
        {
            EXPECT_DOUBLE_EQ (*got, *c.expected);
        }
    }
}

TEST (NoteStatistics, MeanInterval)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        std::optional<double> expected;
    };

    // Intervals count by size, whatever their direction: up 4 and down 2 average 3. Chords reduce
    // to their lowest notes first, so 60 to 62 gives 2.
    const Case cases[] = {
        { "up a third, down a tone", line ({ { 0, 60 }, { 1, 64 }, { 2, 62 } }), 3.0 },
        { "taken in time order", line ({ { 2, 62 }, { 0, 60 }, { 1, 64 } }), 3.0 },
        { "a repeated note", line ({ { 0, 60 }, { 4, 60 } }), 0.0 },
        { "chords by their lowest notes", line ({ { 0, 67 }, { 0, 60 }, { 0, 64 }, { 4, 62 }, { 4, 77 } }), 2.0 },
        { "one onset", line ({ { 0, 60 }, { 0, 72 } }), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = measurePitches (c.notes, 4, 0, "major").meanInterval;
        ASSERT_EQ (got.has_value(), c.expected.has_value());

        if (got.has_value())
        {
            EXPECT_DOUBLE_EQ (*got, *c.expected);
        }
    }
}

TEST (NoteStatistics, LongestRepeatedRun)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        std::optional<int> expected;
    };

    // Runs are counted over onset steps, not notes: the three lowest notes of 48 make a run of 3
    // despite the 64 and 67 above them.
    const Case cases[] = {
        { "the longer of two runs", line ({ { 0, 60 }, { 1, 60 }, { 2, 62 }, { 3, 62 }, { 4, 62 }, { 5, 60 } }), 3 },
        { "the same pitch after another is a new run", line ({ { 0, 60 }, { 1, 62 }, { 2, 60 } }), 1 },
        { "the octave is another pitch", line ({ { 0, 48 }, { 1, 60 }, { 2, 48 } }), 1 },
        { "chords by their lowest notes", line ({ { 0, 48 }, { 0, 64 }, { 1, 67 }, { 1, 48 }, { 2, 48 } }), 3 },
        { "a run at the end", line ({ { 0, 50 }, { 1, 52 }, { 2, 52 } }), 2 },
        { "one onset", line ({ { 0, 60 } }), 1 },
        { "no onsets", {}, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (measurePitches (c.notes, 4, 0, "major").longestRun, c.expected);
    }
}

TEST (NoteStatistics, ConsonantShareWithTheSoundingInput)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        std::vector<SongNote> input;
        std::optional<double> expected;
    };

    // A C held through the bar, and a two-note chord C-E lasting half a bar.
    const std::vector<SongNote> heldC { { 0, 16, 48, 100 } };
    const std::vector<SongNote> thirdForHalfABar { { 0, 8, 48, 100 }, { 0, 8, 52, 100 } };

    // Each onset step counts once, and one clashing pair spoils it: 53 is a fourth above 48 but a
    // semitone above 52, so it fails. The half-bar chord has stopped by step 8, leaving only the
    // onset at 4. Where 0.0 is expected for short inputs, a missing value would mean the input was
    // not heard at that step.
    const Case cases[] = {
        { "octave, fifth, third, fourth and sixths consonant; seconds and sevenths not",
          line ({ { 0, 72 }, { 1, 67 }, { 2, 64 }, { 3, 65 }, { 4, 69 }, { 5, 68 }, { 6, 62 }, { 7, 71 }, { 8, 66 }, { 9, 61 } }),
          heldC, 0.6 },
        { "intervals below the input count alike", line ({ { 0, 41 }, { 1, 37 } }), heldC, 0.5 },
        { "every input note sounding must agree", line ({ { 0, 55 }, { 1, 53 } }), thirdForHalfABar, 0.5 },
        { "every note of a generated chord must agree", line ({ { 0, 55 }, { 0, 64 }, { 2, 55 }, { 2, 62 } }), heldC, 0.5 },
        { "onsets without input sounding are left out", line ({ { 8, 49 }, { 12, 50 }, { 4, 55 } }), thirdForHalfABar, 1.0 },
        { "an input note sounds until the step nearest its end",
          line ({ { 1, 61 }, { 2, 61 } }), std::vector<SongNote> { { 0.2, 1.7, 60, 100 } }, 0.0 },
        { "a very short input note still sounds for its step", line ({ { 3, 61 } }), std::vector<SongNote> { { 3, 0.1, 60, 100 } }, 0.0 },
        { "no input at all", line ({ { 0, 60 } }), {}, std::nullopt },
        { "onsets outside the bars are left out", line ({ { 64, 61 } }), heldC, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = consonantShare (c.notes, c.input, 4);
        ASSERT_EQ (got.has_value(), c.expected.has_value());

        if (got.has_value())
        {
            EXPECT_DOUBLE_EQ (*got, *c.expected);
        }
    }
}
