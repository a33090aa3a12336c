#include "Scales.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace
{
    constexpr int cMajor = 0xAB5;
    constexpr int cMinor = 0x5AD;
    constexpr int dMajor = 0xAD6;
}

TEST (Scales, KnownTableShape)
{
    EXPECT_STREQ (scale::known[0].name, "Chromatic");
    EXPECT_EQ (scale::known[0].mask, scale::chromatic);
    EXPECT_STREQ (scale::known[8].name, "Dorian #4");
    EXPECT_STREQ (scale::known[36].name, "Romanian Minor");
    EXPECT_STREQ (scale::known[37].name, "Todi Raga");

    std::set<std::string> names;
    std::set<int> masks;

    for (size_t i = 1; i < scale::known.size(); ++i)
    {
        SCOPED_TRACE (scale::known[i].name);
        const int mask = scale::known[i].mask;
        EXPECT_EQ (scale::countNotes (mask), 7);
        EXPECT_EQ (mask & 1, 1) << "a relative mask holds its root";
        EXPECT_EQ (mask & ~0xFFF, 0);
        EXPECT_TRUE (names.insert (scale::known[i].name).second);

        if (i != 36)
        {
            EXPECT_TRUE (masks.insert (mask).second);
        }
    }

    EXPECT_EQ (scale::known[36].mask, scale::known[8].mask);
}

TEST (Scales, RotationAndPitchClass)
{
    struct Case
    {
        int mask, r, left, right;
    };

    const Case cases[] = {
        { cMajor, 0, cMajor, cMajor },
        { cMajor, 2, dMajor, 0x6AD },     // C major moved to D; and seen from D (Dorian)
        { cMajor, 7, 0xAD5, 0x6B5 },      // G major; seen from G (Mixolydian)
        { cMajor, -1, 0xD5A, 0x56B },     // -1 rotates like 11: B major; seen from B (Locrian)
        { cMajor, 14, dMajor, 0x6AD },    // 14 rotates like 2
        { 0x801, 1, 0x003, 0xC00 },       // bits wrap at both ends
        { 0x1001, 3, 0x008, 0x200 },      // bits above 11 carry no meaning
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::hex << c.mask << " by " << std::dec << c.r);
        EXPECT_EQ (scale::rotateLeft (c.mask, c.r), c.left);
        EXPECT_EQ (scale::rotateRight (c.mask, c.r), c.right);
        EXPECT_EQ (scale::rotateRight (scale::rotateLeft (c.mask, c.r), c.r), c.mask & 0xFFF);
    }

    const int pitchClasses[][2] = { { 0, 0 }, { 11, 11 }, { 12, 0 }, { 127, 7 }, { -1, 11 }, { -12, 0 }, { -13, 11 } };
    for (const auto& [note, pc] : pitchClasses)
        EXPECT_EQ (scale::pitchClass (note), pc) << note;
}

TEST (Scales, Find)
{
    struct Case
    {
        int root, absMask, index;
    };

    const Case cases[] = {
        { 5, 0xFFF, 0 },              // chromatic at any root
        { 0, 0xFFF, 0 },
        { 2, dMajor, 21 },            // D major
        { 0, cMajor, 21 },
        { 9, cMajor, 1 },             // A minor shares C major's pitch classes
        { 0, 0x6CD, 8 },              // shared with "Romanian Minor": the first row wins
        { 11, 0xAD6, 1 },             // B minor
        { -1, 0xAD6, 1 },             // -1 is B
        { 0, 0x001, -1 },             // no known scale
        { 0, 0, -1 },
        { 0, cMajor | 0x1000, 21 },   // bits above 11 are ignored
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "root " << c.root << " mask " << std::hex << c.absMask);
        EXPECT_EQ (scale::find (c.root, c.absMask), c.index);
    }

    for (int root = 0; root < 12; ++root)
    {
        for (size_t i = 0; i < scale::known.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "root " << root << " row " << i);
            const int absMask = scale::rotateLeft (scale::known[i].mask, root);
            const int expected = i == 36 ? 8 : (i == 0 ? 0 : (int) i);
            EXPECT_EQ (scale::find (root, absMask), expected);
            EXPECT_EQ (scale::find (root - 12, absMask), expected);
        }
    }
}

TEST (Scales, SnapAndCount)
{
    struct Case
    {
        int note, absMask, expected;
    };

    const Case cases[] = {
        { 60, cMajor, 60 },        // already in
        { 61, cMajor, 60 },        // C# is between C and D: the tie goes down
        { 66, cMajor, 65 },        // F# ties too
        { 3, 0x014, 2 },           // D# between D and E
        { 7, 0x110, 8 },           // the nearest wins over the lower
        { 0, 0x800, -1 },          // only B: leaves 0..127 downward
        { 127, 0x001, 132 },       // only C: and upward
        { -1, 0x001, 0 },          // negative notes have pitch classes too
        { 66, 0x001, 60 },         // six away both ways
        { 64, 0, 64 },             // an empty mask leaves the note
        { 64, 0x1000, 64 },        // so does one with only meaningless bits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.note << " into " << std::hex << c.absMask);
        EXPECT_EQ (scale::snap (c.note, c.absMask), c.expected);
    }

    const int counts[][2] = { { 0xFFF, 12 }, { cMajor, 7 }, { 0, 0 }, { 0x1001, 1 }, { -1, 12 } };
    for (const auto& [mask, count] : counts)
        EXPECT_EQ (scale::countNotes (mask), count) << std::hex << mask;
}

TEST (Scales, DegreesAndMoves)
{
    struct DegreeCase
    {
        int note, root, absMask, degree;
    };

    const DegreeCase degrees[] = {
        { 48, 0, cMajor, 28 },     // four octaves of seven
        { 64, 0, cMajor, 37 },
        { 61, 0, cMajor, 36 },     // off the scale: the degree of the note above (62)
        { -1, 0, cMajor, -1 },     // below the root: negative
        { -12, 0, cMajor, -7 },
        { 2, 2, dMajor, 0 },       // counted from the note numbered root
        { 1, 2, dMajor, -1 },
        { 0, 2, dMajor, -1 },      // C is off D major: the degree of C#
        { 14, 2, dMajor, 7 },
        { 64, 0, 0, 64 },          // an empty mask gives the note
        { 64, 0, 0xFFF, 64 },      // chromatic from root 0: the note
        { 64, 4, 0xFFF, 60 },      // chromatic counts from the root
    };

    for (const auto& c : degrees)
    {
        SCOPED_TRACE (testing::Message() << c.note << " root " << c.root << " mask " << std::hex << c.absMask);
        EXPECT_EQ (scale::degreeOf (c.note, c.root, c.absMask), c.degree);
    }

    struct MoveCase
    {
        int note, steps, absMask, expected;
    };

    const MoveCase moves[] = {
        { 60, 2, cMajor, 64 },
        { 61, 1, cMajor, 62 },     // off the scale: the first step lands on it
        { 61, -1, cMajor, 60 },
        { 61, 0, cMajor, 61 },     // no steps: stays off the scale
        { 60, 7, cMajor, 72 },
        { 60, -8, cMajor, 47 },
        { 64, 1, 0x001, 72 },
        { 3, -1, 0x001, 0 },
        { 60, 3, 0, 60 },          // an empty mask moves nothing
    };

    for (const auto& c : moves)
    {
        SCOPED_TRACE (testing::Message() << c.note << " by " << c.steps << " in " << std::hex << c.absMask);
        EXPECT_EQ (scale::moveDegrees (c.note, c.steps, c.absMask), c.expected);
    }

    struct NoteCase
    {
        int degree, mask, note;
    };

    const NoteCase notes[] = {
        { 2, cMajor, 4 },
        { 7, cMajor, 12 },
        { -1, cMajor, -1 },
        { -8, cMajor, -13 },
        { 0, 0x800, 11 },          // the first set bit is degree 0
        { 5, 0, 5 },               // an empty mask gives the degree
    };

    for (const auto& c : notes)
    {
        SCOPED_TRACE (testing::Message() << "degree " << c.degree << " of " << std::hex << c.mask);
        EXPECT_EQ (scale::noteOfDegree (c.degree, c.mask), c.note);
    }
}

// Degree and note invert each other for every scale note, at every root; a step of one
// degree changes the degree by one.
TEST (Scales, DegreeRoundTripOverEveryScaleRootAndNote)
{
    for (int root = 0; root < 12; ++root)
    {
        for (const auto& row : scale::known)
        {
            const int absMask = scale::rotateLeft (row.mask, root);
            const int relMask = scale::rotateRight (absMask, root);

            for (int note = 0; note < 128; ++note)
            {
                if (((absMask >> (note % 12)) & 1) == 0)
                {
                    ASSERT_EQ (scale::degreeOf (note, root, absMask), scale::degreeOf (note + 1, root, absMask))
                        << row.name << " root " << root << " off-scale note " << note;
                    continue;
                }

                const int degree = scale::degreeOf (note, root, absMask);
                ASSERT_EQ (scale::noteOfDegree (degree, relMask), note - root)
                    << row.name << " root " << root << " note " << note;
                ASSERT_EQ (scale::degreeOf (scale::moveDegrees (note, 1, absMask), root, absMask), degree + 1)
                    << row.name << " root " << root << " note " << note;
                ASSERT_EQ (scale::degreeOf (scale::moveDegrees (note, -1, absMask), root, absMask), degree - 1)
                    << row.name << " root " << root << " note " << note;
            }
        }
    }
}

TEST (Scales, FitToRange)
{
    struct Case
    {
        int minNote, maxNote, note, expected;
    };

    const Case cases[] = {
        { 48, 72, 80, 68 },
        { 48, 72, 30, 54 },
        { 48, 72, -1, 60 },            // no note: the middle of the range
        { 48, 72, -5, 60 },
        { 48, 72, 48, 48 },            // the bounds belong to the range
        { 48, 72, 72, 72 },
        { 48, 72, 127, 67 },
        { 48, 72, 0, 48 },
        { 48, 72, INT_MAX, 67 },       // far off: no overflow
        { 72, 48, 80, 68 },            // a reversed range works the same
        { 72, 48, 30, 54 },
        { 72, 48, -1, 60 },
        { 60, 64, 66, 62 },            // narrower than an octave: 66 -> 54 -> 66 -> 62
        { 60, 64, 59, 63 },
        { 64, 60, 66, 62 },
        { 60, 60, 70, 60 },            // a single note
        { 60, 60, 50, 60 },
        { 61, 60, 70, 61 },
        { 0, 0, 127, 0 },
        { 127, 127, 0, 127 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.note << " into " << c.minNote << ".." << c.maxNote);
        EXPECT_EQ (scale::fitToRange (c.note, c.minNote, c.maxNote), c.expected);
    }
}

TEST (Scales, ToScale)
{
    struct Case
    {
        int absMask, minNote, maxNote, note, expected;
    };

    const Case cases[] = {
        { 0xFFF, 48, 72, 130, 130 },     // chromatic: untouched, not even clamped
        { 0xFFF, 48, 72, -5, -5 },
        { cMajor, 60, 64, 66, 64 },      // snaps to 65, above the range: the highest scale note in it
        { cMajor, 64, 60, 66, 64 },      // reversed range
        { cMajor, 60, 64, 61, 60 },
        { cMajor, 60, 64, 62, 62 },
        { cMajor, 48, 72, 80, 72 },      // 79 is above: walk down from 72
        { cMajor, 48, 72, 30, 48 },      // 29 is below: walk up from 48
        { cMajor, 61, 63, 70, 62 },
        { cMajor, 61, 63, 50, 62 },
        { cMajor, 61, 61, 70, 61 },      // no scale note in the range: lo from above
        { cMajor, 61, 61, 50, 61 },      // and hi from below
        { 0x001, 61, 71, 66, 71 },       // snaps down to 60, and no C lies in 61..70
        { 0x001, 61, 71, 75, 61 },       // snaps to 72, and no C lies in 62..71
        { cMajor, 120, 127, 127, 127 },
        { 0x001, 0, 127, 127, 120 },     // snaps to 132: walked back into the range
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.note << " into " << std::hex << c.absMask << std::dec
                                         << " within " << c.minNote << ".." << c.maxNote);
        EXPECT_EQ (scale::toScale (c.note, c.absMask, c.minNote, c.maxNote), c.expected);
    }
}

TEST (Scales, ClassifyChange)
{
    using Kind = scale::Change::Kind;

    struct Case
    {
        const char* what;
        int oldRoot, oldMask, newRoot, newMask;
        Kind kind;
        int semitones;
    };

    const Case cases[] = {
        { "C major to D major", 0, cMajor, 2, dMajor, Kind::transpose, 2 },
        { "C major to G major", 0, cMajor, 7, 0xAD5, Kind::transpose, -5 },
        { "C major to F# major", 0, cMajor, 6, scale::rotateLeft (cMajor, 6), Kind::transpose, 6 },
        { "D major to C major", 2, dMajor, 0, cMajor, Kind::transpose, -2 },
        { "C major to C minor", 0, cMajor, 0, cMinor, Kind::move, 0 },
        { "C major to D minor", 0, cMajor, 2, 0x6B5, Kind::move, 0 },
        { "C major to A minor", 0, cMajor, 9, cMajor, Kind::none, 0 },
        { "C major to a D pentatonic", 0, cMajor, 2, 0xA54, Kind::none, 0 },
        { "chromatic to C major", 0, 0xFFF, 0, cMajor, Kind::none, 0 },
        { "C major to chromatic", 0, cMajor, 0, 0xFFF, Kind::none, 0 },
        { "unchanged", 0, cMajor, 0, cMajor, Kind::none, 0 },
        { "whole tone up a tone", 0, 0x555, 2, 0x555, Kind::transpose, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto change = scale::classifyChange (c.oldRoot, c.oldMask, c.newRoot, c.newMask);
        EXPECT_EQ (change.kind, c.kind);
        EXPECT_EQ (change.semitones, c.semitones);
    }
}

TEST (Scales, MergeMoveKeepsTheOldestScale)
{
    const std::int64_t majorToMinor = scale::mergeMove (scale::noPendingMove, 0, cMajor, 0, cMinor);
    EXPECT_EQ (majorToMinor, ((std::int64_t) (0x5AD << 4) << 16) | (0xAB5 << 4));

    const std::int64_t thenDorian = scale::mergeMove (majorToMinor, 0, cMinor, 2, 0x6B5);
    EXPECT_EQ (thenDorian, ((std::int64_t) (2 | 0x6B5 << 4) << 16) | (0xAB5 << 4));

    // Out-of-field roots and mask bits never spill into the neighbouring fields.
    const std::int64_t cut = scale::mergeMove (scale::noPendingMove, 11 + 12, 0xF001, -1, 0xF800);
    EXPECT_EQ (cut, ((std::int64_t) (11 | 0x800 << 4) << 16) | (11 | 0x001 << 4));
}
