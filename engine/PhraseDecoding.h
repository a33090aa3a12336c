#pragma once

#include "Phrase.h"

#include <array>
#include <cstdint>

/* Drawn tokens read as drum hits or as a pitched note. Pure; audio thread safe. */
namespace pelk
{

/** The length field of a model token (bits 8-11); 0 is a rest. */
inline int tokenLength (uint32_t value) noexcept { return (int) ((value >> 8) & 0xF); }

/** The interval byte of a pitched token: the note is anchor + byte - 12. */
inline int intervalByte (uint32_t value) noexcept { return (int) (value & 0xFF); }

/** A kit value's level on lane k (0 silent, 1 low, 2 mid, 3 high). */
inline int kitLevel (uint32_t value, int lane) noexcept { return (int) ((value >> (2 * lane)) & 3); }

/** The pitched token of a note interval semitones (clamped to -12..+12) from the anchor,
    lasting length steps (clamped to 1..15): what intervalByte and tokenLength read back. */
uint32_t pitchedToken (int interval, int length) noexcept;

/** The kit value of eleven lane levels (each clamped to 0..3), in drumOutputIds order. */
uint32_t kitValue (const std::array<int, 11>& levels) noexcept;

/** The kit level (1 low, 2 mid, 3 high) whose velocity in levelVelocities lies nearest to
    velocity; the lower level on a tie. */
int nearestKitLevel (int velocity, const std::array<int, 3>& levelVelocities) noexcept;

/** The lanes a kit value hits, with their velocities from levelVelocities {low, mid, high}. */
Phrase decodeKitValue (uint32_t value, const std::array<int, 3>& levelVelocities) noexcept;

/** The output lanes of a model drum token: bd, sd, ch, oh from bits 0-3, mt from bit 4 and
    cy from bit 5; 0 for a rest. */
int modelDrumLanes (uint32_t value) noexcept;

/** The model drum token that modelDrumLanes reads back as lanes, keeping the lanes it can
    carry (bd, sd, ch, oh, mt, cy); 0, a rest, when none of them is set. */
uint32_t modelDrumToken (int lanes) noexcept;

/** A one-step drum hit on lanes (none when lanes is 0). Lane velocities are left as they are. */
void setDrumHit (Phrase& phrase, int lanes, int velocity) noexcept;

/** A length clamped into the "minduration".."maxduration" range, in either order. */
int clampLength (int length, int minDuration, int maxDuration) noexcept;

/** The density threshold: 16 × density rounded half away from zero, in single precision. */
int densityThreshold (float density) noexcept;

/** Rank tables: Bass, Melody, FX, then the eleven drum lanes. A note at step s plays when
    its rank is below the density threshold. */
extern const std::array<std::array<int, 16>, 14> densityRanks;

inline constexpr int firstDrumRankTable = 3;

} // namespace pelk
