/*
 * Checks how a melody and its remembered bars follow a change of key or scale, and how a melody is
 * drawn back to its tonic. The tests set up an anchor note, a degree offset and a history of
 * repeats, hand them over as one state and read the same variables after the call. Where
 * remembered bars matter, they also build a memory with one stored and one current bar. Two rules
 * run through the cases: the anchor is fitted into a pitch range and the repeats take over its
 * correction, while remembered bars follow the plain move alone.
 */
#include "ScaleMoves.h"
#include "Scales.h"

#include <gtest/gtest.h>

using namespace pelk;

namespace
{
    // Bit n stands for pitch class n counted from C, whatever the root: 0xAB5 has bits 0, 2, 4, 5,
    // 7, 9 and 11. G major and C Lydian hold the same notes, so their masks are equal and only the
    // root passed beside them differs.
    constexpr int cMajor = 0xAB5, cMinor = 0x5AD, gMajor = 0xAD5, cLydian = 0xAD5;

    struct Melody
    {
        int anchorNote = -1;
        int degreeOffset = 0;
        RepeatHistory history {};

        // The tests find their results in these fields after the call, so the state has to refer
        // to them, and the Melody must outlive its use.
        MelodyState state() { return { anchorNote, degreeOffset, history }; }
    };

    // A memory holding one stored bar, whose step 0 plays pitch with a chord tone and a stray
    // drum note, and a current bar with the same record at step 1.
    BarMemory memoryWith (int pitch)
    {
        StepRecord record;
        record.valid = true;
        record.valuePresent = true;
        record.pitch = pitch;
        record.phrase.count = 3;
        record.phrase.notes[0] = { pitch, 1, 100, 0 };
        record.phrase.notes[1] = { pitch - 12, 1, 100, 0 };
        record.phrase.notes[2] = { 36, 1, 100, 0x1 };   // a drum lane: never moved
        record.phrase.chord = true;
        record.phrase.chordBase = pitch;

        BarMemory memory;
        memory.startPlay();
        memory.startBar (true, {}, false);

        for (int s = 0; s < 16; ++s)
        {
            memory.replayStep (true, s, {});
            memory.currentBarSteps[(size_t) s] = s == 0 ? record : StepRecord {};
        }

        // Starting the next bar closes the one just filled, which the tests then read from slot 0.
        // The record below is written after this so that it belongs to the current bar.
        memory.startBar (true, {}, true);
        memory.currentBarSteps[1] = record;
        return memory;
    }

    RepeatEntry entry (int64_t step, int pitch, int length = 1)
    {
        // The length sits above the low eight bits, which stay zero: a length of 12 is stored as
        // 0xC00.
        return { step, (int32_t) (length << 8), pitch };
    }
}

TEST (ScaleMoves, DegreeShiftMapsEachDegreeToTheNearest)
{
    // In the pentatonic pair, shift -1 moves C to B and leaves D, E, G and A alone, while shift 0
    // would move each note by two or three semitones. In the tie, 0 and 6 go to 3 and 9 or to -3
    // and 3, three semitones each either way.
    const struct { const char* name; int oldMask, newMask, shift; } cases[] = {
        { "C major to C minor", cMajor, cMinor, 0 },
        { "C pentatonic to the one on G: C goes down to B", 0x295, 0xA94, -1 },
        { "equal costs: 0 before -1", 0x041, 0x208, 0 },
        { "different sizes", cMajor, 0x295, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (scale::degreeShift (c.oldMask, c.newMask), c.shift);
    }
}

TEST (ScaleMoves, MajorToMinorMovesTheThirdSixthAndSeventh)
{
    const struct { int note, moved; } cases[] = {
        { 60, 60 }, { 62, 62 }, { 64, 63 }, { 65, 65 }, { 67, 67 }, { 69, 68 }, { 71, 70 },
        { 40, 39 },   // in any octave
        { 61, 60 },   // off the scale: snapped first, the lower on a tie
    };

    for (const auto& c : cases)
        EXPECT_EQ (scale::mapDegree (c.note, cMajor, cMinor, 0), c.moved) << c.note;
}

TEST (ScaleMoves, AScaleMoveCarriesAnchorRepeatsAndRememberedBars)
{
    struct Case
    {
        const char* name;
        PitchFit fit;
        int anchor;
        int degreeOffset;    // moved by
        int repeatedA;       // a remembered A (69), with the fit correction
    };

    // The move takes the anchor from E (64) to E flat (63). The second range does not hold 63, so
    // the anchor ends two degrees lower and the offset goes from 5 to 3. The remembered A, by then
    // A flat (68), goes down with it to F (65).
    const Case cases[] = {
        { "E to E flat, in range", { 36, 96, 0, cMinor }, 63, 0, 68 },
        { "the fitted anchor lands on C, three below", { 60, 62, 0, cMinor }, 60, -2, 65 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Melody melody;
        melody.anchorNote = 64;
        melody.degreeOffset = 5;
        melody.history[0] = entry (0, 69);
        melody.history[1] = entry (1, -1);
        auto memory = memoryWith (71);

        applyScaleMove (scale::mergeMove (scale::noPendingMove, 0, cMajor, 0, cMinor), c.fit, melody.state(), memory);

        EXPECT_EQ (melody.anchorNote, c.anchor);
        EXPECT_EQ (melody.degreeOffset, 5 + c.degreeOffset);
        EXPECT_EQ (melody.history[0].pitch, c.repeatedA);
        EXPECT_EQ (melody.history[1].pitch, -1) << "a rest stays a rest";

        // Remembered bars move without the fit correction: B to B flat.
        for (const StepRecord* record : { &memory.getSlot (0).steps[0], (const StepRecord*) &memory.currentBarSteps[1] })
        {
            EXPECT_EQ (record->pitch, 70);
            EXPECT_EQ (record->phrase.notes[0].pitch, 70);
            EXPECT_EQ (record->phrase.notes[1].pitch, 58);
            EXPECT_EQ (record->phrase.notes[2].pitch, 36) << "drum notes stay";
            EXPECT_EQ (record->phrase.chordBase, 71) << "chord fields stay";
        }
    }
}

TEST (ScaleMoves, MovesBetweenScalesOfOtherSizesOrTheSameMaskChangeNothing)
{
    // The pentatonic has no B, yet the remembered 71 must stay: a move that is not carried out
    // does not snap notes to the new scale either.
    for (const int newMask : { 0x295, cMajor })
    {
        Melody melody;
        melody.anchorNote = 64;
        melody.history[0] = entry (0, 69);
        auto memory = memoryWith (71);

        applyScaleMove (scale::mergeMove (scale::noPendingMove, 0, cMajor, 0, newMask), { 36, 96, 0, newMask },
                        melody.state(), memory);

        EXPECT_EQ (melody.anchorNote, 64);
        EXPECT_EQ (melody.degreeOffset, 0);
        EXPECT_EQ (melody.history[0].pitch, 69);
        EXPECT_EQ (memory.getSlot (0).steps[0].pitch, 71);
    }
}

TEST (ScaleMoves, ATranspositionMovesTheAnchorFittedAndTheBarsUnfitted)
{
    struct Case
    {
        const char* name;
        PitchFit fit;    // G major in force after C to G
        int anchor;
        int degreeOffset;
        int repeated;    // a remembered 60: moved with the anchor
    };

    // Both cases take 67 down to 62. The second range starts at 64, so the anchor rises an octave
    // to 74, which is seven degrees, and the remembered 60 becomes 60 - 5 + 12 = 67.
    const Case cases[] = {
        { "G down a fourth to D", { 36, 96, 7, gMajor }, 62, 0, 55 },
        { "fitted an octave up into the range", { 64, 76, 7, gMajor }, 74, 7, 67 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Melody melody;
        melody.anchorNote = 67;
        melody.history[5] = entry (5, 60);
        auto memory = memoryWith (38);

        applyTranspose (-5, c.fit, melody.state(), memory);

        EXPECT_EQ (melody.anchorNote, c.anchor);
        EXPECT_EQ (melody.degreeOffset, c.degreeOffset) << "only the fitting moves a degree";
        EXPECT_EQ (melody.history[5].pitch, c.repeated);
        EXPECT_EQ (memory.getSlot (0).steps[0].phrase.notes[0].pitch, 33) << "below the range: not fitted";
        EXPECT_EQ (memory.currentBarSteps[1].pitch, 33);
        EXPECT_EQ (memory.currentBarSteps[1].phrase.notes[2].pitch, 36);
    }
}

TEST (ScaleMoves, TonicStepsFromWhereTheMelodyCentres)
{
    constexpr int64_t now = 64;

    // n notes of pitch at weak steps (metrical weight 1) of the last two bars.
    const auto notes = [] (RepeatHistory& history, int pitch, int n, int firstStep)
    {
        for (int i = 0; i < n; ++i)
        {
            // Counting back in twos from 63 gives odd steps only. The second call passes the first
            // one's count as firstStep, so its notes land on earlier steps and overwrite nothing.
            const int64_t step = now - 1 - 2 * (firstStep + i);
            history[(size_t) (step & 31)] = entry (step, pitch);
        }
    };

    struct Case
    {
        const char* name;
        int mask;
        int top, topNotes;   // the top pitch class and its weight
        int rootNotes;       // the weight of C
        int steps;
    };

    // The shorter way is measured in semitones: G is seven above C but five below the next one. F
    // sharp is six from both, and going up takes four scale steps where going down would take
    // three.
    const Case cases[] = {
        { "E: down two scale steps", cMajor, 64, 4, 0, -2 },
        { "G: up three, the shorter way", cMajor, 67, 4, 0, 3 },
        { "F sharp in Lydian: a tritone goes up", cLydian, 66, 4, 0, 4 },
        { "exactly 1.25 times the root moves", cMajor, 64, 5, 4, -2 },
        { "the root holds its own", cMajor, 64, 4, 4, 0 },
        { "fewer than four notes", cMajor, 64, 3, 0, 0 },
        { "centred on the root", cMajor, 60, 6, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RepeatHistory history {};
        notes (history, c.top, c.topNotes, 0);
        notes (history, 60, c.rootNotes, c.topNotes);

        EXPECT_EQ (tonicSteps (history, now, { 36, 96, 0, c.mask }), c.steps);
    }
}

TEST (ScaleMoves, TonicHistogramCountsTheLastTwoBarsByPositionAndLength)
{
    constexpr int64_t now = 66;
    RepeatHistory history {};

    // D: a downbeat (4) and a note of 12 steps, counted as 8 (1 + 3.5); E: six weak notes.
    // D is on top, one scale step above C.
    history[16] = entry (48, 62);
    history[3] = entry (35, 62, 12);
    for (int64_t step : { 37, 39, 41, 43, 45, 47 })
        history[(size_t) (step & 31)] = entry (step, 64);

    // D weighs 4 + 4.5 = 8.5 against 6 for E. Without the downbeat's extra weight it would have
    // 5.5, and without the long note's 5, so both have to count.
    EXPECT_EQ (tonicSteps (history, now, { 36, 96, 0, cMajor }), -1);

    // Outside the last two bars, a long E would put E on top: one too old, one of this step.
    for (int64_t step : { now - 33, now })
    {
        // Steps 33 and 66 fall into slots 1 and 2, which are still empty, so the added note
        // replaces none of the others.
        auto withE = history;
        withE[(size_t) (step & 31)] = entry (step, 64, 15);
        EXPECT_EQ (tonicSteps (withE, now, { 36, 96, 0, cMajor }), -1) << step;
    }
}

TEST (ScaleMoves, RecentringMovesAnchorAndRepeatsByScaleSteps)
{
    // In the second case 60 is below the range, so the anchor rises to 72 and the offset is -2 + 7
    // = 5. The repeat rises by the same octave to 76, although that lies above the range: it
    // follows the anchor and is not fitted itself.
    const struct { const char* name; PitchFit fit; int anchor, degreeOffset, repeated; } cases[] = {
        { "E down to C", { 36, 96, 0, cMajor }, 60, -2, 64 },
        { "fitted an octave up", { 62, 74, 0, cMajor }, 72, 5, 76 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Melody melody;
        melody.anchorNote = 64;
        melody.history[3] = entry (3, 68);   // off the scale: snapped to G, then two steps down
        melody.history[4] = entry (4, -1);

        recentre (-2, c.fit, melody.state());

        EXPECT_EQ (melody.anchorNote, c.anchor);
        EXPECT_EQ (melody.degreeOffset, c.degreeOffset);
        EXPECT_EQ (melody.history[3].pitch, c.repeated);
        EXPECT_EQ (melody.history[4].pitch, -1);
    }
}
