/*
 * Packs and unpacks the integers that stand for a step's notes, and holds the rank tables for
 * thinning them out by density. Pitched tokens carry an interval and a length, kit values two bits
 * for each of eleven lanes, and model drum tokens one bit for each lane they can carry.
 * decodeKitValue sets only lanes and lane velocities; setDrumHit sets the phrase's length, count
 * and first note and leaves lane velocities alone, so both can work on one phrase.
 */
#include "PhraseDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelk
{

uint32_t pitchedToken (int interval, int length) noexcept
{
    // Clamping keeps each part inside its own bits: interval 7 and length 4 give 0x413.
    return (uint32_t) (std::clamp (length, 1, 15) << 8) | (uint32_t) (std::clamp (interval, -12, 12) + 12);
}

uint32_t kitValue (const std::array<int, 11>& levels) noexcept
{
    uint32_t value = 0;
    for (size_t lane = 0; lane < levels.size(); ++lane)
        value |= (uint32_t) std::clamp (levels[lane], 0, 3) << (2 * lane);
    return value;
}

int nearestKitLevel (int velocity, const std::array<int, 3>& levelVelocities) noexcept
{
    int best = 1;
    // With velocities 40, 80 and 120, velocity 60 stays at level 1 and 101 reaches level 3.
    for (int level = 2; level <= 3; ++level)
        if (std::abs (velocity - levelVelocities[(size_t) level - 1]) < std::abs (velocity - levelVelocities[(size_t) best - 1]))
            best = level;
    return best;
}

Phrase decodeKitValue (uint32_t value, const std::array<int, 3>& levelVelocities) noexcept
{
    Phrase phrase;
    int lanes = 0;

    for (int lane = 0; lane < (int) phrase.laneVelocity.size(); ++lane)
    {
        if (const int level = kitLevel (value, lane); level > 0)
        {
            lanes |= 1 << lane;
            phrase.laneVelocity[(size_t) lane] = levelVelocities[(size_t) level - 1];
        }
    }

    // Length and count are still 0 here, so the phrase counts as empty until they are set.
    phrase.notes[0].lanes = lanes;
    return phrase;
}

int modelDrumLanes (uint32_t value) noexcept
{
    if (tokenLength (value) == 0)
        return 0;

    // Bit 4 moves to lane bit 5 and bit 5 to lane bit 10, so 0x131 becomes 0x421.
    return (int) ((value & 0xF) | ((value & 0x10) << 1) | ((value & 0x20) != 0 ? 0x400u : 0u));
}

uint32_t modelDrumToken (int lanes) noexcept
{
    const auto bits = (uint32_t) (lanes & 0xF) | ((lanes & 0x20) != 0 ? 0x10u : 0u) | ((lanes & 0x400) != 0 ? 0x20u : 0u);
    // The added length of 1 is what tells a hit from a rest in modelDrumLanes.
    return bits != 0 ? bits | 0x100u : 0u;
}

void setDrumHit (Phrase& phrase, int lanes, int velocity) noexcept
{
    if (lanes == 0)
        return;

    phrase.length = 1;
    phrase.count = 1;
    phrase.notes[0] = { 0, 1, velocity, lanes };
}

int clampLength (int length, int minDuration, int maxDuration) noexcept
{
    // std::clamp is undefined when its low bound exceeds its high one, hence the min and max.
    return std::clamp (length, std::min (minDuration, maxDuration), std::max (minDuration, maxDuration));
}

int densityThreshold (float density) noexcept
{
    return (int) std::round (16.0f * density);
}

// Each row holds the ranks 0..15 once, so a threshold of n keeps exactly n of the 16 steps.
// Density 0.25 gives 4, which keeps Bass steps 0, 6, 8 and 12.
const std::array<std::array<int, 16>, 14> densityRanks { {
    { 0, 15, 7, 9, 5, 14, 2, 8, 1, 13, 6, 10, 3, 12, 4, 11 },    // Bass
    { 0, 15, 7, 10, 2, 14, 5, 8, 1, 13, 6, 9, 3, 12, 4, 11 },    // Melody
    { 0, 15, 7, 9, 2, 13, 5, 10, 3, 14, 6, 11, 1, 12, 4, 8 },    // FX
    { 0, 15, 7, 12, 3, 13, 5, 8, 1, 10, 4, 11, 2, 14, 6, 9 },    // bd
    { 13, 14, 12, 9, 0, 15, 7, 10, 5, 11, 4, 6, 1, 8, 2, 3 },    // sd
    { 1, 9, 4, 13, 0, 10, 5, 12, 2, 8, 6, 14, 3, 11, 7, 15 },    // ch
    { 7, 12, 3, 14, 5, 11, 2, 15, 6, 10, 1, 8, 4, 13, 0, 9 },    // oh
    { 12, 15, 10, 9, 11, 14, 6, 13, 5, 3, 2, 7, 0, 4, 1, 8 },    // lt
    { 12, 15, 10, 9, 11, 14, 6, 13, 5, 3, 2, 7, 0, 4, 1, 8 },    // mt
    { 12, 15, 10, 9, 11, 14, 6, 13, 5, 3, 2, 7, 0, 4, 1, 8 },    // ht
    { 13, 14, 12, 9, 0, 15, 7, 10, 5, 11, 4, 6, 1, 8, 2, 3 },    // rs
    { 13, 14, 12, 9, 0, 15, 7, 10, 5, 11, 4, 6, 1, 8, 2, 3 },    // cp
    { 12, 15, 10, 9, 11, 14, 6, 13, 5, 3, 2, 7, 0, 4, 1, 8 },    // cb
    { 0, 15, 3, 14, 2, 8, 7, 11, 1, 12, 6, 10, 4, 13, 5, 9 },    // cy
} };

} // namespace pelk
