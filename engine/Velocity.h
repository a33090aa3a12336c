#pragma once

/* Velocity levels by metre and note length. Pure; audio thread safe. */
namespace Velocity
{

/** [length in steps 0..15][step in bar 0..15]: probabilities of the low, mid and high
    velocity; each cell sums to 1. VelocityTables.cpp, written by the model builder from the
    corpus. */
extern const float velocityProbabilities[16][16][3];

enum class Level
{
    low,
    mid,
    high
};

/** The level a uniform draw u in 0..1 picks for a note of that length at that step
    (both clamped to 0..15); mid when rounding leaves u beyond the cell's sum. */
Level pickLevel (double u, int length, int step) noexcept;

} // namespace Velocity
