#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace pelk
{

/** A 64-bit draw with the first 32-bit draw as the high half. juce::Random::nextInt64 makes
    both draws in one expression, whose order the compiler may choose; this one does not. */
juce::uint64 nextInt64 (juce::Random& random) noexcept;

/** The eight step seeds of a groove seed and the seed of the variation generator
    (the ninth 64-bit draw). Never allocates. */
struct GrooveSeeds
{
    std::array<juce::uint64, 8> stepSeeds {};
    juce::int64 variationSeed = 0;

    static GrooveSeeds fromSeed (juce::int64 grooveSeed) noexcept;
};

/** A fresh groove seed from a system-seeded generator. */
juce::int64 drawGrooveSeed();

} // namespace pelk
