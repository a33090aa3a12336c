#pragma once

#include "Blending.h"

#include <juce_core/juce_core.h>

#include <optional>

/* The draw of a step's token from its candidate list: seeded and reproducible below full
   variation, fresh at full variation. Audio thread; nothing here allocates. */
namespace pelk
{

/** The (x + 1)-th output of a SplitMix64 generator started from state 0. */
uint64_t splitMix (uint64_t x) noexcept;

/** A mixed value as a double strictly between 0 and 1. */
double unitInterval (uint64_t mixed) noexcept;

/** What shapes a draw. Temperature is clamped to 0.1..2, topP to 0.1..1. */
struct DrawSettings
{
    float temperature = 1.0f;
    float topP = 1.0f;
    bool noRest = false;
    TokenPath path = TokenPath::modelPitched;
};

/** Keys the seeded draw by the scale degree a pitched token would play, measured from the
    input's last note, so that the same answer draws the same number wherever the input
    stands. Used only at variation 0. */
struct DegreeKey
{
    int anchor = 60;
    int base = 0;            // degreeOffset plus the degree of the input's last note
    int scaleRoot = 0;
    int scaleMask = 0xFFF;
    int minNote = 0;
    int maxNote = 127;

    /** The key of a token that is not a rest. */
    uint32_t keyOf (uint32_t value) const noexcept;
};

/** A Gumbel-max choice over the nucleus, seeded by seed and each entry's key (its value,
    or degreeKey's key for an entry that is not a rest when degreeKey is given). Nothing
    when no entry can be drawn. */
std::optional<uint32_t> seededDraw (TrieDistribution list, uint64_t seed, const DrawSettings& settings,
                                    const DegreeKey* degreeKey = nullptr) noexcept;

/** An inverse-CDF choice within the nucleus with one draw from random; no draw is made
    when no entry can be drawn. */
std::optional<uint32_t> freshDraw (TrieDistribution list, const DrawSettings& settings, juce::Random& random) noexcept;

/** Below full variation, renews stepSeed with probability variation^3: one draw from random
    always, two more when it renews. Returns true when it did. */
bool reseedStep (float variation, juce::Random& random, juce::uint64& stepSeed) noexcept;

} // namespace pelk
