/*
 * Expands one groove seed into a fixed sequence of 64-bit draws, so equal seeds give equal
 * GrooveSeeds, and draws fresh groove seeds.
 */
#include "Groove.h"

namespace pelk
{

juce::uint64 nextInt64 (juce::Random& random) noexcept
{
    const auto high = (juce::uint64) (juce::uint32) random.nextInt();
    const auto low = (juce::uint64) (juce::uint32) random.nextInt();
    return (high << 32) | low;
}

GrooveSeeds GrooveSeeds::fromSeed (juce::int64 grooveSeed) noexcept
{
    juce::Random random (grooveSeed);
    GrooveSeeds seeds;

    for (auto& seed : seeds.stepSeeds)
        seed = nextInt64 (random);

    // Drawn after the eight step seeds; drawing it earlier would change step seeds.
    seeds.variationSeed = (juce::int64) nextInt64 (random);
    return seeds;
}

juce::int64 drawGrooveSeed()
{
    juce::Random random;
    random.setSeedRandomly();
    return (juce::int64) nextInt64 (random);
}

} // namespace pelk
