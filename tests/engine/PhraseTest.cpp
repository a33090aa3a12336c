/*
 * Checks the tables and arithmetic that turn a model's tokens into playable phrases: choosing a
 * chord root and voicing under a melody note, drawing velocity levels, and packing and unpacking
 * drum and pitched tokens. Table tests check that the probabilities sum to one and pin some values
 * exactly, so an edited or shifted table shows up. The remaining tests feed cases to single
 * functions, and the encoding tests read tokens back with the decoding functions, so both sides
 * must agree on the bit layout.
 */
#include "Harmony.h"
#include "PhraseDecoding.h"
#include "Scales.h"
#include "Velocity.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

namespace
{
    // Bit n stands for pitch class n: bits 0, 2, 4, 5, 7, 9 and 11 are C D E F G A B.
    constexpr int cMajor = 0xAB5;

    // Lists the tones by chord position and not by pitch, so a rotated chord may come out
    // unsorted, as in 72, 64, 67.
    std::vector<int> tonesOf (const harmony::ChordShape& shape, int melody, int rel, int rotation, int mask)
    {
        std::vector<int> tones;
        for (int k = 0; k < shape.count; ++k)
            tones.push_back (harmony::chordTone (shape, k, melody, rel, rotation, mask));
        return tones;
    }
}

TEST (Harmony, EveryRowIsADistributionAndTheKnownRowsAreKept)
{
    // Indices 0 to 6 are the scale degrees of the upper and lower voice, and 7 means that the
    // voice is absent.
    for (int u = 0; u < 8; ++u)
        for (int l = 0; l < 8; ++l)
        {
            SCOPED_TRACE (testing::Message() << "row " << u << ", " << l);
            float sum = 0.0f;
            for (float p : harmony::chord[u][l])
            {
                EXPECT_GE (p, 0.0f);
                sum += p;
            }
            EXPECT_NEAR (sum, 1.0f, 2e-4f);
        }

    const struct { int u, l; float row[7]; } known[] = {
        { 0, 0, { 0.8671f, 0.0155f, 0.0145f, 0.0736f, 0.0104f, 0.0154f, 0.0035f } },
        { 0, 7, { 0.5193f, 0.0631f, 0.0287f, 0.2086f, 0.0567f, 0.0987f, 0.0248f } },
        { 7, 0, { 0.8189f, 0.0243f, 0.0275f, 0.0797f, 0.0222f, 0.0199f, 0.0075f } },
        { 2, 4, { 0.4498f, 0.0310f, 0.0815f, 0.0318f, 0.3611f, 0.0197f, 0.0250f } },
        { 2, 7, { 0.5399f, 0.0712f, 0.0897f, 0.0967f, 0.0688f, 0.1092f, 0.0245f } },
        { 7, 7, { 0.4082f, 0.0885f, 0.0656f, 0.1801f, 0.1275f, 0.0873f, 0.0427f } },
    };

    // Exact float comparison works because both sides come from the same decimal literals and
    // nothing is computed.
    for (const auto& row : known)
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ (harmony::chord[row.u][row.l][k], row.row[k]) << row.u << ", " << row.l << " root " << k;
}

TEST (Harmony, ChoosesTheRootWhoseTriadHoldsTheMelody)
{
    // Three roots have the melody in their triad: the melody degree d itself, d - 2 and d - 4,
    // counted modulo 7. For d = 1 these are 1, 6 and 4, and the likeliest of them in the table row
    // wins, even when a root outside the triad has a higher value: row 7, 7 gives C 0.4082, but D
    // is not in its chord.
    const struct { int upper, lower, melodyDegree, root; } cases[] = {
        { 2, 7, 2, 0 },   // E alone in C major: C (0.5399) over E (0.0897) and A (0.1092)
        { 0, 0, 0, 0 },   // C over C: the melody as root
        { 0, 7, 0, 0 },   // C alone: C (0.5193) over F (0.2086) and A (0.0987)
        { 2, 4, 4, 0 },   // G in the lower voice: the melody as fifth (0.4498)
        { 2, 4, 2, 0 },   // E over G: the melody as third
        { 7, 7, 1, 4 },   // D with no voices placed: G (0.1275) over D (0.0885) and B (0.0427)
        { 7, 7, 3, 3 },   // F: F (0.1801) over D (0.0885) and B (0.0427)
        { 7, 4, 4, 4 },   // a lone bass on G: a bass is likelier the root than the melody, so V
        { 7, 0, 0, 0 },   // a lone bass on C: I (0.8189)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.upper << "/" << c.lower << " melody " << c.melodyDegree);
        EXPECT_EQ (harmony::chooseRoot (c.upper, c.lower, c.melodyDegree), c.root);
    }
}

TEST (Harmony, ChordScaleAndHeptatonicDegrees)
{
    EXPECT_EQ (harmony::chordScaleMask (0, scale::chromatic), cMajor);
    // The result stays indexed by absolute pitch class: 0xAD6 has bits 1, 2, 4, 6, 7, 9 and 11. It
    // is the major pattern rotated by the root, not a mask relative to the root.
    EXPECT_EQ (harmony::chordScaleMask (2, scale::chromatic), 0xAD6);   // D major: D E F# G A B C#
    EXPECT_EQ (harmony::chordScaleMask (0, 0x0A5), 0x0A5);             // a scale in force is kept

    // Degrees count from the root, so D is degree 0 when the root is 2. The last row gives -1
    // although C is in the mask, because 0x295 has just five tones and degrees are defined for
    // seven.
    const struct { int note, root, mask, degree; } cases[] = {
        { 64, 0, cMajor, 2 },
        { 59, 0, cMajor, 6 },
        { 61, 0, cMajor, -1 },    // off the scale
        { 62, 2, 0xAD6, 0 },
        { 60, 0, 0x295, -1 },     // pentatonic: no heptatonic degree
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " mask " << c.mask);
        EXPECT_EQ (harmony::heptatonicDegree (c.note, c.root, c.mask), c.degree);
    }
}

TEST (Harmony, ChordOffsetsInThirdsAroundTheMelody)
{
    // Offsets are scale steps above the root, and rel is the melody's offset. When rel is not
    // among the stacked thirds it replaces the top one: four voices would be 0, 2, 4, 6, and rel 5
    // turns them into 0, 2, 4, 5. The melody index then points at rel.
    const struct { int voices, rel; std::vector<int> offsets; int melodyIndex; } cases[] = {
        { 3, 2, { 0, 2, 4 }, 1 },
        { 3, 1, { 0, 1, 2 }, 1 },
        { 3, 0, { 0, 2, 4 }, 0 },
        { 2, 4, { 0, 4 }, 1 },
        { 4, 5, { 0, 2, 4, 5 }, 3 },
        { 10, 0, { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.voices << " voices, rel " << c.rel);
        const auto shape = harmony::chordShape (c.voices, c.rel);
        // Just the first count offsets belong to the chord, so the rest of the storage is left out
        // of the comparison.
        EXPECT_EQ (std::vector<int> (shape.offsets.begin(), shape.offsets.begin() + shape.count), c.offsets);
        EXPECT_EQ (shape.melodyIndex, c.melodyIndex);
    }
}

TEST (Harmony, RotationsLiftTheLowestTonesAndKeepTheMelody)
{
    const auto shape = harmony::chordShape (3, 2);   // E as the third of C

    // Rotation 1 lifts C from 60 to 72. Rotation 2 would lift C and E to 72 and 76; moving the
    // whole chord down an octave puts the melody back on 64 and gives 60, 64, 55.
    const struct { int rotation; std::vector<int> tones; } cases[] = {
        { 0, { 60, 64, 67 } },
        { 1, { 72, 64, 67 } },
        { 2, { 60, 64, 55 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rotation " << c.rotation);
        EXPECT_EQ (tonesOf (shape, 64, 2, c.rotation, cMajor), c.tones);
    }

    // Off the scale, the tones are thirds of the scale counted from the melody itself.
    EXPECT_EQ (tonesOf (harmony::chordShape (3, 0), 61, 0, 0, cMajor), (std::vector<int> { 61, 64, 67 }));
}

TEST (Harmony, VoicingKeepsTonesInRangeThenMovesLeast)
{
    const auto shape = harmony::chordShape (3, 2);
    const std::vector<int> heldLow { 55, 60, 64 };
    const std::vector<int> heldHigh { 64, 67, 72 };

    // The candidates are 60 64 67, 72 64 67 and 60 64 55. In the range 62 to 72 just the second
    // fits, in 55 to 66 just the third. The two held chords hold the same pitches as rotations 2
    // and 1, so those need no movement at all. For the range 64 to 64 each candidate has one tone
    // inside, and the requested inversion stands.
    const struct { const char* name; int inversion, lo, hi; const std::vector<int>* held; int rotation; } cases[] = {
        { "all fit: the asked inversion", 0, 48, 84, nullptr, 0 },
        { "all fit, asked 2", 2, 48, 84, nullptr, 2 },
        { "C below the range: lift it", 0, 62, 72, nullptr, 1 },
        { "G above the range: drop it", 0, 55, 66, nullptr, 2 },
        { "nothing fits: the asked one", 1, 64, 64, nullptr, 1 },
        { "closest to the chord below", 0, 48, 84, &heldLow, 2 },
        { "closest to the chord above", 0, 48, 84, &heldHigh, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A null pointer with count 0 means that no earlier chord is held, so there is no movement
        // to compare.
        EXPECT_EQ (harmony::chooseRotation (shape, 64, 2, c.inversion, cMajor, c.lo, c.hi,
                                            c.held != nullptr ? c.held->data() : nullptr,
                                            c.held != nullptr ? (int) c.held->size() : 0),
                   c.rotation);
    }
}

TEST (Velocity, EveryCellIsADistributionAndTheKnownCellsAreKept)
{
    for (int length = 0; length < 16; ++length)
        for (int step = 0; step < 16; ++step)
        {
            const auto& p = Velocity::velocityProbabilities[length][step];
            // The cells are rounded to three decimals, so a sum can miss 1 slightly: 0.030 + 0.562
            // + 0.409 is 1.001.
            EXPECT_NEAR (p[0] + p[1] + p[2], 1.0f, 1.5e-3f) << length << ", " << step;
            EXPECT_TRUE (p[0] >= 0.0f && p[1] >= 0.0f && p[2] >= 0.0f);
        }

    const struct { int length, step; float p[3]; } known[] = {
        { 1, 0, { 0.030f, 0.562f, 0.409f } }, { 1, 1, { 0.034f, 0.653f, 0.313f } },
        { 1, 2, { 0.050f, 0.579f, 0.371f } }, { 1, 3, { 0.037f, 0.630f, 0.334f } },
        { 2, 0, { 0.059f, 0.530f, 0.411f } }, { 2, 1, { 0.079f, 0.598f, 0.323f } },
        { 2, 2, { 0.031f, 0.424f, 0.545f } }, { 2, 3, { 0.141f, 0.351f, 0.508f } },
        { 15, 0, { 0, 1, 0 } }, { 15, 1, { 0, 1, 0 } }, { 15, 2, { 0, 1, 0 } }, { 15, 3, { 0, 1, 0 } },
    };

    for (const auto& c : known)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (Velocity::velocityProbabilities[c.length][c.step][i], c.p[i]) << c.length << ", " << c.step;
}

TEST (Velocity, DrawPicksTheLevelByCumulativeProbability)
{
    using L = Velocity::Level;
    // In cell 1, 0 low ends at 0.030 and mid at 0.592, so 0.59 is still mid and 0.6 is high. A
    // draw beyond the sum of a cell falls back to mid, not to the last level, which matters
    // because rounded cells may sum to less than 1.
    const struct { double u; int length, step; L level; } cases[] = {
        { 0.0, 1, 0, L::low },
        { 0.029, 1, 0, L::low },
        { 0.031, 1, 0, L::mid },
        { 0.59, 1, 0, L::mid },
        { 0.6, 1, 0, L::high },
        { 0.999, 15, 0, L::mid },      // long notes are always mid
        { 0.99, 99, 99, L::mid },      // clamped to length 15, step 15
        { 0.5, -3, 0, L::mid },        // length 0 reads as 1 at the downbeat
        { 1.5, 2, 2, L::mid },         // a remainder past the cell's sum
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "u " << c.u << " length " << c.length << " step " << c.step);
        EXPECT_EQ (Velocity::pickLevel (c.u, c.length, c.step), c.level);
    }
}

TEST (PhraseDecoding, KitValuesHitLanesAtTheirLevelVelocities)
{
    // Each lane takes two bits, lane 0 lowest, with 0 for silence and 1 to 3 for the level. 0xB is
    // binary 10 11: lane 0 has level 3 and velocity 30, lane 1 level 2 and velocity 20.
    const auto phrase = pelk::decodeKitValue (0xB, { 10, 20, 30 });   // bd high, sd mid
    EXPECT_EQ (phrase.notes[0].lanes, 0x3);
    EXPECT_EQ (phrase.laneVelocity[0], 30);
    EXPECT_EQ (phrase.laneVelocity[1], 20);
    for (size_t k = 2; k < phrase.laneVelocity.size(); ++k)
        EXPECT_EQ (phrase.laneVelocity[k], 0) << "lane " << k;

    // Bit 20 is the low bit of lane 10, so the lane mask is 1 << 10, or 0x400.
    const auto cymbal = pelk::decodeKitValue (1u << 20, { 10, 20, 30 });   // cy low
    EXPECT_EQ (cymbal.notes[0].lanes, 0x400);
    EXPECT_EQ (cymbal.laneVelocity[10], 10);

    EXPECT_EQ (pelk::decodeKitValue (0, { 10, 20, 30 }).notes[0].lanes, 0);
}

TEST (PhraseDecoding, ModelDrumTokensNameSixLanes)
{
    // The length sits above the low eight bits, and the lowest six bits name lanes. Bits 0 to 3
    // are lanes 0 to 3, but bit 4 maps to lane 5 and bit 5 to lane 10, so the token's bits cannot
    // be used as a lane mask directly.
    const struct { uint32_t value; int lanes; } cases[] = {
        { 0x03F, 0 },                        // no length: a rest whatever the lane bits
        { 0x101, 0x1 },                      // bd
        { 0x10F, 0xF },                      // bd sd ch oh
        { 0x110, 0x20 },                     // mt
        { 0x120, 0x400 },                    // cy
        { 0xF3F, 0xF | 0x20 | 0x400 },
        { 0x1C0, 0 },                        // bits 6 and 7 carry nothing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::hex << c.value);
        EXPECT_EQ (pelk::modelDrumLanes (c.value), c.lanes);
    }
}

TEST (PhraseEncoding, TokensReadBackAsWhatTheyWereMadeFrom)
{
    const struct { int interval, length, readInterval, readLength; } pitched[] = {
        { 0, 1, 0, 1 },       // the anchor repeated
        { -12, 4, -12, 4 },   // an octave down
        { 12, 15, 12, 15 },   // an octave up, the longest length
        { 19, 16, 12, 15 },   // out of range: clamped, never spilling into the length bits
        { -30, 0, -12, 1 },   // a note lasts at least one step: a token is never a rest
    };
    for (const auto& c : pitched)
    {
        SCOPED_TRACE (testing::Message() << "interval " << c.interval << " length " << c.length);
        const auto token = pelk::pitchedToken (c.interval, c.length);
        // The interval is stored with 12 added, which keeps -12 to 12 non-negative as 0 to 24.
        EXPECT_EQ (pelk::intervalByte (token) - 12, c.readInterval);
        EXPECT_EQ (pelk::tokenLength (token), c.readLength);
        EXPECT_EQ (token & ~0xFFFu, 0u);
    }

    const struct { int lanes, readLanes; } drums[] = {
        { 0, 0 },
        { 0x1, 0x1 },
        { 0xF | 0x20 | 0x400, 0xF | 0x20 | 0x400 },
        { 0x10 | 0x40 | 0x80, 0 },   // lt, ht, rs: no bit for them, so a rest
        { 0x3 | 0x100, 0x3 },        // cp dropped, bd and sd kept
    };
    for (const auto& c : drums)
    {
        SCOPED_TRACE (testing::Message() << "lanes " << std::hex << c.lanes);
        const auto token = pelk::modelDrumToken (c.lanes);
        EXPECT_EQ (pelk::modelDrumLanes (token), c.readLanes);
        // A token has length 0 exactly when none of its lanes could be encoded. A nonzero length
        // with no lanes would look like a hit that plays nothing.
        EXPECT_EQ (pelk::tokenLength (token) == 0, c.readLanes == 0);
    }

    std::array<int, 11> levels {};
    for (size_t lane = 0; lane < levels.size(); ++lane)
        levels[lane] = (int) (lane % 4);
    // Unclamped, 7 shifted to lane 1 would set bit 4 and turn lane 2's level from 2 into 3; the
    // loop below would catch that.
    levels[1] = 7;   // clamped to high
    const auto value = pelk::kitValue (levels);
    EXPECT_EQ (pelk::kitLevel (value, 1), 3);
    for (int lane = 2; lane < 11; ++lane)
        EXPECT_EQ (pelk::kitLevel (value, lane), lane % 4) << "lane " << lane;
    // Eleven lanes of two bits fill bits 0 to 21, so anything higher would be spill.
    EXPECT_EQ (value >> 22, 0u);
    EXPECT_EQ (pelk::decodeKitValue (value, { 10, 20, 30 }).laneVelocity[3], 30);
    EXPECT_EQ (pelk::kitValue ({}), 0u);
}

TEST (PhraseEncoding, VelocitiesTakeTheNearestKitLevel)
{
    const std::array<int, 3> defaults { 64, 100, 127 };
    // 82 lies 18 away from both 64 and 100, and the tie goes to the lower level. Between 100 and
    // 127 the middle is 113.5, so 113 stays at level 2 and 114 moves to 3.
    const struct { int velocity, level; } cases[] = {
        { 1, 1 }, { 64, 1 }, { 81, 1 }, { 82, 1 }, { 83, 2 }, { 113, 2 }, { 114, 3 }, { 127, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pelk::nearestKitLevel (c.velocity, defaults), c.level) << "velocity " << c.velocity;
}

TEST (PhraseDecoding, LengthsClampAndDensityThresholds)
{
    // The bounds may arrive in either order: minimum 4 with maximum 2 acts as the range 2 to 4, so
    // 1 becomes 2 and 15 becomes 4.
    const struct { int length, minDuration, maxDuration, clamped; } lengths[] = {
        { 1, 4, 2, 2 }, { 3, 4, 2, 3 }, { 15, 4, 2, 4 }, { 7, 1, 16, 7 }, { 9, 8, 8, 8 },
    };
    for (const auto& c : lengths)
        EXPECT_EQ (pelk::clampLength (c.length, c.minDuration, c.maxDuration), c.clamped) << c.length;

    // The threshold is density times 16, rounded with halves going up: 8.5 gives 9 and 0.5 gives
    // 1, where rounding to even would give 8 and 0.
    const struct { float density; int threshold; } thresholds[] = {
        { 0.0f, 0 }, { 0.5f, 8 }, { 1.0f, 16 }, { 8.5f / 16.0f, 9 }, { 0.5f / 16.0f, 1 }, { 0.49f / 16.0f, 0 },
    };
    for (const auto& c : thresholds)
        EXPECT_EQ (pelk::densityThreshold (c.density), c.threshold) << c.density;
}

TEST (PhraseDecoding, DensityRankTablesArePermutations)
{
    // A set drops duplicates, so a size of 16 proves that the ranks differ. With a duplicate, two
    // steps would appear at the same density.
    for (const auto& table : pelk::densityRanks)
        EXPECT_EQ (std::set<int> (table.begin(), table.end()).size(), 16u);

    // At half density a bass plays on the eighths only.
    std::vector<int> bassSteps;
    // A step plays when its rank is below the threshold, here 8. Raising the density can therefore
    // add steps but never removes one that already plays.
    for (int s = 0; s < 16; ++s)
        if (pelk::densityRanks[0][(size_t) s] < pelk::densityThreshold (0.5f))
            bassSteps.push_back (s);

    EXPECT_EQ (bassSteps, (std::vector<int> { 0, 2, 4, 6, 8, 10, 12, 14 }));
}
