#include "TableEstimates.h"

#include <gtest/gtest.h>

#include <numeric>
#include <regex>

using namespace pelk::modelbuilder;
using pelk::songs::SongNote;

namespace
{
    constexpr int cMajor = 0xAB5;

    template <size_t n>
    float sumOf (const std::array<float, n>& p)
    {
        return std::accumulate (p.begin(), p.end(), 0.0f);
    }

    /** Every number of a generated table source, in order. */
    std::vector<float> numbersIn (const juce::String& source)
    {
        const auto text = source.fromFirstOccurrenceOf ("] = {", false, false).toStdString();
        std::vector<float> numbers;
        const std::regex number ("[0-9]+\\.[0-9]+f");
        for (auto it = std::sregex_iterator (text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
            numbers.push_back (std::stof (it->str()));
        return numbers;
    }
}

TEST (TableEstimates, KeyDegreesSnapAsTheEngineSnapsAnInputNote)
{
    const struct { int note, tonic, mask, degree; } cases[] = {
        { 60, 0, cMajor, 0 }, { 64, 0, cMajor, 2 }, { 83, 0, cMajor, 6 }, { 36, 0, cMajor, 0 },
        { 61, 0, cMajor, 0 },          // C# snaps down to C on the tie
        { 66, 0, cMajor, 3 },          // F# to F
        { 57, 9, cMajor, 0 },          // A minor: A is the tonic
        { 60, 9, cMajor, 2 },
        { 62, 2, 0xAD6, 0 },           // D major
        { 60, 0, 0x295, -1 },          // a pentatonic mask has no heptatonic degrees
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyDegree (c.note, c.tonic, c.mask), c.degree) << c.note << " in " << c.tonic;
}

TEST (TableEstimates, HarmonyCountsTheChordUnderEachOnsetOfEitherVoice)
{
    // Bar 0 is C with a C in the bass, E then G above; bar 1 is G then F, the bass on G
    // alone; bar 2's chord (C#) is outside C major.
    const std::vector<SongNote> upper { { 0, 8, 64, 90 }, { 8, 8, 67, 90 }, { 33, 2, 72, 90 } };
    const std::vector<SongNote> lower { { 0, 16, 48, 90 }, { 16.2, 16, 55, 90 }, { 32, 8, 48, 90 } };

    HarmonyCounts counts;
    counts.addSong (upper, lower, { { 0 }, { 7, 5 }, { 1 } }, 0, cMajor);

    const struct { int upper, lower; double total; } rows[] = {
        { 2, 0, 1 }, { 4, 0, 1 }, { 7, 4, 1 },   // E over C, G over C, G alone
        { 2, 7, 1 }, { 4, 7, 1 }, { 7, 0, 2 },   // the rows that leave out one voice
        { 7, 7, 3 },
        { 0, 0, 0 },                             // bar 2 is left out
    };
    for (const auto& row : rows)
        EXPECT_EQ (counts.total (row.upper, row.lower), row.total) << row.upper << ", " << row.lower;

    // A pentatonic key has no degrees to count by.
    HarmonyCounts none;
    none.addSong (upper, lower, { { 0 }, { 7, 5 } }, 0, 0x295);
    EXPECT_EQ (none.total (7, 7), 0.0);
}

TEST (TableEstimates, HarmonyRowsFollowTheirCountsAndKeepTheGivenRows)
{
    HarmonyCounts counts;
    for (int i = 0; i < 200; ++i)
        counts.add (7, 4, 4);   // a bass on the fifth alone: a V chord
    for (int i = 0; i < 40; ++i)
        counts.add (4, 1, 4);   // the fifth over the second: V as well
    counts.add (7, 4, 0);

    const auto table = counts.estimate();

    for (int u = 0; u < 8; ++u)
        for (int l = 0; l < 8; ++l)
        {
            SCOPED_TRACE (testing::Message() << "row " << u << ", " << l);
            EXPECT_NEAR (sumOf (table[(size_t) u][(size_t) l]), 1.0f, 2e-4f);   // the given rows are rounded
            for (const auto p : table[(size_t) u][(size_t) l])
                EXPECT_GE (p, 0.0f);
        }

    EXPECT_GT (table[7][4][4], 0.9f);
    EXPECT_GT (table[7][4][0], 0.0f);
    EXPECT_GT (table[4][1][4], 0.8f);

    // The given rows stand whatever the counts say; a row without counts follows the chords
    // of the whole corpus, the given row (7, 7).
    EXPECT_EQ (table[7][0], (std::array<float, 7> { 0.8189f, 0.0243f, 0.0275f, 0.0797f, 0.0222f, 0.0199f, 0.0075f }));
    EXPECT_EQ (table[2][4], (std::array<float, 7> { 0.4498f, 0.0310f, 0.0815f, 0.0318f, 0.3611f, 0.0197f, 0.0250f }));
    EXPECT_EQ (table[7][7], (std::array<float, 7> { 0.4082f, 0.0885f, 0.0656f, 0.1801f, 0.1275f, 0.0873f, 0.0427f }));
    for (size_t k = 0; k < 7; ++k)
        EXPECT_NEAR (table[5][7][k], table[7][7][k], 1.5e-4f) << k;
}

TEST (TableEstimates, VelocityLevelsRankWithinTheVoiceByPositionAndLength)
{
    // A bar of eighths: loud on the beats, soft between them; then one long soft note.
    std::vector<SongNote> notes;
    for (int bar = 0; bar < 20; ++bar)
        for (int step = 0; step < 16; step += 2)
            notes.push_back ({ bar * 16.0 + step, 1.5, 60, step % 4 == 0 ? 120 : 70 });
    notes.push_back ({ 320, 12, 60, 20 });

    VelocityCounts counts;
    counts.addVoice (notes);
    const auto table = counts.estimate();

    // Two steps: cut at the next onset. The beats rank in the top half, the others in the bottom.
    EXPECT_GT (table[2][4][VelocityCounts::high], 0.7f);
    EXPECT_GT (table[2][6][VelocityCounts::mid], 0.7f);
    EXPECT_GT (table[12][0][VelocityCounts::low], table[12][1][VelocityCounts::low]);

    for (size_t length = 0; length < 16; ++length)
        for (size_t step = 0; step < 16; ++step)
            EXPECT_NEAR (sumOf (table[length][step]), 1.0f, 1.5e-3f) << length << ", " << step;

    // The given cells stand; length 0 reads as 1.
    EXPECT_EQ (table[2][0], (std::array<float, 3> { 0.059f, 0.530f, 0.411f }));
    EXPECT_EQ (table[15][3], (std::array<float, 3> { 0, 1, 0 }));
    EXPECT_EQ (table[0], table[1]);
}

TEST (TableEstimates, SourcesHoldEveryCellInTableOrder)
{
    HarmonyTable harmony {};
    VelocityTable velocity {};
    std::vector<float> harmonyCells, velocityCells;
    for (size_t i = 0; i < 8 * 8 * 7; ++i)
    {
        harmony[i / 56][i / 7 % 8][i % 7] = (float) (i % 997) / 10000.0f;
        harmonyCells.push_back (harmony[i / 56][i / 7 % 8][i % 7]);
    }
    for (size_t i = 0; i < 16 * 16 * 3; ++i)
    {
        velocity[i / 48][i / 3 % 16][i % 3] = (float) (i % 101) / 1000.0f;
        velocityCells.push_back (velocity[i / 48][i / 3 % 16][i % 3]);
    }

    const auto harmonyText = harmonySource (harmony);
    EXPECT_TRUE (harmonyText.contains ("const float chord[8][8][7] = {"));
    EXPECT_EQ (numbersIn (harmonyText), harmonyCells);

    const auto velocityText = velocitySource (velocity);
    EXPECT_TRUE (velocityText.contains ("const float velocityProbabilities[16][16][3] = {"));
    EXPECT_EQ (numbersIn (velocityText), velocityCells);
}
