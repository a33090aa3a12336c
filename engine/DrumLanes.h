#pragma once

#include <array>

namespace pelk
{

/** The six drum input lanes, in lane order. */
inline constexpr std::array<const char*, 6> drumLaneIds { "bd", "sd", "ch", "oh", "pc1", "pc2" };

/** The eleven drum output lanes, in lane order, with their display names and default notes. */
inline constexpr std::array<const char*, 11> drumOutputIds { "bd", "sd", "ch", "oh", "lt", "mt", "ht", "rs", "cp", "cb", "cy" };
inline constexpr std::array<const char*, 11> drumOutputNames { "BD", "SD", "CH", "OH", "LT", "MT", "HT", "RS", "CP", "CB", "CY" };
inline constexpr std::array<int, 11> drumOutputNotes { 36, 38, 42, 46, 43, 47, 50, 37, 39, 56, 49 };

} // namespace pelk
