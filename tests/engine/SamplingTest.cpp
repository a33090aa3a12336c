/*
 * Checks the two ways of drawing a token from a weighted list, the seed renewal that varies a
 * groove, and the key that makes equal scale steps compare equal. The seeded draw derives its
 * noise from the seed and each entry's value, so it repeats exactly, while the fresh draw takes
 * one number from a juce::Random. Both first drop refused rests, then cut the list to its top-p
 * nucleus. Some tests recompute the expected result independently, some compare frequencies, and
 * some run a twin generator to count how many random numbers were used.
 */
#include "Groove.h"
#include "Sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace pelk;

namespace
{
    TrieDistribution view (const std::vector<TrieEntry>& entries) { return { entries.data(), (int) entries.size() }; }

    // The Gumbel score of entry value at seed, as the draw computes it at temperature 1.
    double score (double q, uint64_t seed, uint32_t key)
    {
        // Adding this noise to the log of each share and taking the highest score picks entries in
        // proportion to their shares. The noise depends on the entry's value, not on its place in
        // the list.
        return std::log (q) - std::log (-std::log (unitInterval (splitMix (seed + key))));
    }
}

TEST (Sampling, SplitMixKnownValues)
{
    // Exact values pin the mixing down: a change here would make every stored seed draw
    // differently. The unit value is the mixed number as a fraction of 2^64.
    const struct { uint64_t x, mixed; double unit; } cases[] = {
        { 0, 0xE220A8397B1DCDAFull, 0.8833108082136427 },
        { 1, 0x6E789E6AA1B965F4ull, 0.43152799704851 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_EQ (splitMix (c.x), c.mixed);
        EXPECT_NEAR (unitInterval (c.mixed), c.unit, 1e-14);
    }

    // Zero is the smallest input, and the score takes the logarithm of the result, so it must stay
    // above 0.
    EXPECT_GT (unitInterval (0), 0.0);
}

TEST (Sampling, SeededDrawTakesTheBestScoreInTheNucleus)
{
    const std::vector<TrieEntry> list { { 0.5f, 0x101 }, { 0.3f, 0x102 }, { 0.2f, 0x103 } };

    // The largest seed makes the sum of seed and value wrap round in 64 bits: ~0 + 0x101 is 0x100.
    for (uint64_t seed : { 0ull, 1ull, 77ull, 0xDEADBEEFull, ~0ull })
    {
        SCOPED_TRACE (seed);
        const double sum = (double) list[0].weight + (double) list[1].weight + (double) list[2].weight;
        // Shares of the whole list serve for a smaller nucleus too: dividing by the nucleus mass
        // would add the same constant to each log score and leave the winner as it is.
        const double q[] = { list[0].weight / sum, list[1].weight / sum, list[2].weight / sum };

        // The whole list at top-p 1; the first two at 0.6 (0.5 falls short, 0.8 crosses).
        for (const auto& [topP, size] : { std::pair { 1.0f, 3 }, std::pair { 0.6f, 2 }, std::pair { 0.1f, 1 } })
        {
            int best = 0;
            for (int i = 1; i < size; ++i)
                if (score (q[i], seed, list[(size_t) i].value) > score (q[best], seed, list[(size_t) best].value))
                    best = i;

            EXPECT_EQ (seededDraw (view (list), seed, { 1.0f, topP, false, TokenPath::modelPitched }), list[(size_t) best].value)
                << "top-p " << topP;
        }
    }
}

TEST (Sampling, SameSeedSameDraw)
{
    const std::vector<TrieEntry> list { { 0.4f, 0x101 }, { 0.35f, 0x102 }, { 0.25f, 0x103 } };
    const DrawSettings settings;

    for (uint64_t seed = 0; seed < 100; ++seed)
        EXPECT_EQ (seededDraw (view (list), seed, settings), seededDraw (view (list), seed, settings));
}

TEST (Sampling, NothingToDraw)
{
    const std::vector<TrieEntry> zeros { { 0.0f, 0x101 }, { 0.0f, 0x102 } };
    const std::vector<TrieEntry> rests { { 0.7f, 0x00C }, { 0.3f, 0x00D } };
    const std::vector<TrieEntry> empty;

    // The list member is a reference and the views point into it, so the vectors above have to
    // outlive this table.
    const struct { const char* name; const std::vector<TrieEntry>& list; bool noRest; } cases[] = {
        { "all weights 0", zeros, false },
        { "only rests refused", rests, true },
        { "empty", empty, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const DrawSettings settings { 1.0f, 1.0f, c.noRest, TokenPath::modelPitched };
        EXPECT_EQ (seededDraw (view (c.list), 5, settings), std::nullopt);

        // Two generators with the same seed stay in step only if the draw leaves its own unused,
        // which the next integer of each reveals.
        juce::Random random (1), untouched (1);
        EXPECT_EQ (freshDraw (view (c.list), settings, random), std::nullopt);
        EXPECT_EQ (random.nextInt(), untouched.nextInt()) << "no random draw is made";
    }

    // Rests allowed, the heaviest rest can win.
    const DrawSettings allowRests { 1.0f, 1.0f, false, TokenPath::modelPitched };
    EXPECT_TRUE (seededDraw (view (rests), 5, allowRests).has_value());
}

TEST (Sampling, RefusedRestsAreSkipped)
{
    // The rest alone would fill a nucleus of 0.1. The other token can win only because rests are
    // dropped before the nucleus is measured.
    const std::vector<TrieEntry> list { { 0.9f, 0x00C }, { 0.1f, 0x10C } };
    const DrawSettings settings { 1.0f, 0.1f, true, TokenPath::modelPitched };

    for (uint64_t seed = 0; seed < 50; ++seed)
        EXPECT_EQ (seededDraw (view (list), seed, settings), 0x10Cu);

    juce::Random random (3);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (freshDraw (view (list), settings, random), 0x10Cu);
}

TEST (Sampling, TemperatureSharpensAndFlattens)
{
    // Two entries, 0.8 and 0.2: how often the lighter wins over many seeds.
    const std::vector<TrieEntry> list { { 0.8f, 0x101 }, { 0.2f, 0x102 } };

    // A weight counts as weight^(1 / temperature). At 2 that is 0.447 against 0.894, a share of
    // one third for the lighter; at 0.1 it is about one in a million, so practically no wins in
    // 20000 draws.
    const struct { float temperature; double lighterShare; } cases[] = {
        { 1.0f, 0.2 },
        { 2.0f, std::sqrt (0.2) / (std::sqrt (0.2) + std::sqrt (0.8)) },
        { 5.0f, std::sqrt (0.2) / (std::sqrt (0.2) + std::sqrt (0.8)) },   // above 2 acts as 2
        { 0.1f, std::pow (0.2, 10) / (std::pow (0.2, 10) + std::pow (0.8, 10)) },
        { 0.0f, std::pow (0.2, 10) / (std::pow (0.2, 10) + std::pow (0.8, 10)) },   // below 0.1 acts as 0.1
    };

    constexpr int draws = 20000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.temperature);
        int lighter = 0;
        for (uint64_t seed = 0; seed < draws; ++seed)
            if (seededDraw (view (list), seed * 0x9E3779B97F4A7C15ull, { c.temperature, 1.0f, false, TokenPath::modelPitched }) == 0x102u)
                ++lighter;

        // The standard error of a share of one third over 20000 draws is about 0.0033, so the
        // tolerance is over four of them.
        EXPECT_NEAR ((double) lighter / draws, c.lighterShare, 0.015);
    }
}

TEST (Sampling, DrawFrequenciesFollowTheWeights)
{
    const std::vector<TrieEntry> list { { 0.4f, 0x101 }, { 0.25f, 0x102 }, { 0.2f, 0x103 }, { 0.1f, 0x104 }, { 0.05f, 0x105 } };
    constexpr int draws = 100000;

    std::map<uint32_t, int> seeded, fresh;
    juce::Random random (42);
    const DrawSettings settings;

    for (uint64_t i = 0; i < draws; ++i)
    {
        // Step seeds as a groove makes them, xored with a bar's hash.
        ++seeded[*seededDraw (view (list), nextInt64 (random) ^ 0xcbf29ce484222325ull, settings)];
        ++fresh[*freshDraw (view (list), settings, random)];
    }

    // Chi-square with 4 degrees of freedom; 18.47 is its 0.999 quantile.
    for (const auto* counts : { &seeded, &fresh })
    {
        double chiSquare = 0.0;
        for (const auto& entry : list)
        {
            const double expected = entry.weight * draws;
            // The map is reached through a const pointer, where at throws for a missing key, so a
            // token that was never drawn has to be counted as 0 first.
            const double observed = counts->count (entry.value) != 0 ? counts->at (entry.value) : 0;
            chiSquare += (observed - expected) * (observed - expected) / expected;
        }

        EXPECT_LT (chiSquare, 18.47) << (counts == &seeded ? "seeded" : "fresh");
    }
}

TEST (Sampling, FreshDrawWalksTheNucleusByOneDraw)
{
    const std::vector<TrieEntry> list { { 0.5f, 0x101 }, { 0.3f, 0x102 }, { 0.2f, 0x103 } };

    // The target is u times the nucleus mass, and the walk stops at the entry whose running total
    // passes it. At top-p 1, 0.49 falls within the first 0.5, 0.51 in the second entry and 0.81
    // beyond 0.8. The values keep at least 0.01 from these borders, more than the 0.004 the
    // generator may be off.
    const struct { float topP; double u; uint32_t value; } cases[] = {
        { 1.0f, 0.0, 0x101 },
        { 1.0f, 0.49, 0x101 },
        { 1.0f, 0.51, 0x102 },
        { 1.0f, 0.81, 0x103 },
        { 0.6f, 0.99, 0x102 },   // nucleus of two, mass 0.8: target 0.792
        { 0.6f, 0.6, 0x101 },    // target 0.48
        { 0.1f, 0.99, 0x101 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "top-p " << c.topP << " u " << c.u);

        // A generator whose first nextDouble is within 0.004 of u.
        juce::int64 seed = 0;
        while (std::abs (juce::Random (seed).nextDouble() - c.u) >= 0.004)
            ++seed;

        // The search used temporary generators, so one newly made from the found seed still has
        // that first number to give.
        juce::Random random (seed);

        EXPECT_EQ (freshDraw (view (list), { 1.0f, c.topP, false, TokenPath::modelPitched }, random), c.value);
    }
}

TEST (Sampling, VariationReseedsWithItsCube)
{
    const struct { float variation; int draws; } cases[] = {
        { 0.0f, 1 }, { 0.3f, 1 }, { 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variation);
        juce::Random random (7), reference (7);
        juce::uint64 seed = 99;

        for (int i = 0; i < 100; ++i)
        {
            // The reference repeats the expected order of use: one float for the decision, then a
            // 64-bit number only on renewal. Variation 0 still uses the float, though 0 > u never
            // holds. Variation 1 uses none and keeps the seed, which u = 1 imitates because 1 > 1
            // is false.
            const float u = c.draws > 0 ? reference.nextFloat() : 1.0f;
            const bool renews = c.variation * c.variation * c.variation > u;
            const juce::uint64 expected = renews ? nextInt64 (reference) : seed;

            EXPECT_EQ (reseedStep (c.variation, random, seed), renews);
            EXPECT_EQ (seed, expected);
        }

        EXPECT_EQ (random.nextInt(), reference.nextInt()) << "the generator advanced as expected";
    }

    // At 0.3 about 2.7 % of steps renew.
    juce::Random random (11);
    juce::uint64 seed = 0;
    int renewed = 0;
    for (int i = 0; i < 100000; ++i)
        renewed += reseedStep (0.3f, random, seed) ? 1 : 0;
    // The cube of 0.3 is 0.027. The standard error over 100000 steps is about 0.0005, so 0.003
    // leaves ample room.
    EXPECT_NEAR (renewed / 100000.0, 0.027, 0.003);
}

TEST (Sampling, DegreeKeyIgnoresWhereTheInputStands)
{
    // C major, range 36..96. The same answer (a third up from the input's note, as a
    // degree) keys the same from C and from G.
    DegreeKey fromC { 60, 35, 0, 0xAB5, 36, 96 };   // C4 is degree 35
    DegreeKey fromG { 67, 39, 0, 0xAB5, 36, 96 };   // G4 is degree 39

    const uint32_t thirdUpFromC = 0x200 | (64 - 60 + 12);
    const uint32_t thirdUpFromG = 0x200 | (71 - 67 + 12);
    EXPECT_EQ (fromC.keyOf (thirdUpFromC), fromG.keyOf (thirdUpFromG));
    // The key holds the token's length above bit 10 and the degree difference below it, xored with
    // a constant. E4 is degree 37, two above 35, just as B4 at 41 is two above 39.
    EXPECT_EQ (fromC.keyOf (thirdUpFromC), ((2u << 10) | 2u) ^ 0x100200u);
    EXPECT_NE (fromC.keyOf (thirdUpFromC), fromC.keyOf (0x300 | (64 - 60 + 12))) << "the length counts";

    // Below the input's note the degree difference wraps in ten bits.
    EXPECT_EQ (fromC.keyOf (0x100 | (59 - 60 + 12)), ((1u << 10) | 0x3FFu) ^ 0x100200u);
}

TEST (Sampling, TheNucleusEndsAtTheEntryThatReachesTopP)
{
    // The first entry alone reaches 0.5 exactly: nothing after it takes part.
    const std::vector<TrieEntry> list { { 0.5f, 0x101 }, { 0.25f, 0x102 }, { 0.25f, 0x103 } };
    // 0.5 and 0.25 are exact in binary, so the running total equals top-p without rounding, and
    // this tests that reaching it is enough.
    const DrawSettings settings { 1.0f, 0.5f, false, TokenPath::modelPitched };
    juce::Random random (5);

    // If the second entry took part it would win about a third of the draws, so 64 wins in a row
    // for the first can't be luck.
    for (uint64_t seed = 0; seed < 64; ++seed)
    {
        EXPECT_EQ (seededDraw (view (list), seed, settings), 0x101u);
        EXPECT_EQ (freshDraw (view (list), settings, random), 0x101u);
    }
}
