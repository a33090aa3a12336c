/*
 * Pins the values derived from a fixed groove seed, so that a change in the generator or its draw
 * order shows up.
 */
#include "Groove.h"

#include <gtest/gtest.h>

TEST (Groove, StepSeedsOfAKnownGrooveSeed)
{
    const auto seeds = pelk::GrooveSeeds::fromSeed (-5);

    EXPECT_EQ (seeds.stepSeeds[0], 0xffe2a55f589d0e4dull);
    EXPECT_EQ (seeds.stepSeeds[1], 0xe3aca3182e9f1fe6ull);
    EXPECT_EQ (seeds.stepSeeds[7], 0x54ca6a55e8376fbdull);
    EXPECT_EQ ((juce::uint64) seeds.variationSeed, 0x1b6bc44875506585ull);
}

TEST (Groove, TheFirstDrawIsTheHighHalf)
{
    // The draws are separate statements because operands within one expression have no fixed
    // evaluation order.
    juce::Random a (1234), b (1234);
    const auto high = (juce::uint32) a.nextInt();
    const auto low = (juce::uint32) a.nextInt();

    EXPECT_EQ (pelk::nextInt64 (b), ((juce::uint64) high << 32) | low);
}

TEST (Groove, FreshSeedsDiffer)
{
    EXPECT_NE (pelk::drawGrooveSeed(), pelk::drawGrooveSeed());
}
