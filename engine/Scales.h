#pragma once

#include <array>

namespace scale
{

/** A named scale: its pitch classes relative to the root (bit k = k semitones above). */
struct Known
{
    const char* name;
    int mask;
};

/** The named scales, "Chromatic" (no scale in force) first. The index is the value of the
    "scale" parameter; the parameter's last choice, "Custom", has no row here. */
inline constexpr std::array<Known, 38> known { {
    { "Chromatic", 0xFFF },
    { "Aeolian, Minor", 0x5AD },
    { "Altered, Diminished Whole Tone, Pomeroy, Super Locrian", 0x55B },
    { "Arabian, Locrian Major", 0x575 },
    { "Augmented Heptatonic", 0x9B9 },
    { "Balinese", 0x9AB },
    { "Dominant, Mixolydian", 0x6B5 },
    { "Dorian", 0x6AD },
    { "Dorian #4", 0x6CD },
    { "Dorian B2, Neopolitan Major", 0xAAB },
    { "Double Harmonic Lydian", 0x9D3 },
    { "Double Harmonic Major, Gypsy", 0x9B3 },
    { "Enigmatic", 0xD53 },
    { "Flamenco", 0x4DB },
    { "Half-Diminished, Locrian #2", 0x56D },
    { "Harmonic Major", 0x9B5 },
    { "Harmonic Minor", 0x9AD },
    { "Hindu, Melodic Minor Fifth Mode, Mixolydian B6m", 0x5B5 },
    { "Hungarian Major", 0x6D9 },
    { "Hungarian Minor", 0x9CD },
    { "Ionian Augmented", 0xB35 },
    { "Ionian, Major", 0xAB5 },
    { "Leading Whole Tone", 0xD55 },
    { "Locrian", 0x56B },
    { "Lydian", 0xAD5 },
    { "Lydian #9", 0xAD9 },
    { "Lydian Augmented", 0xB55 },
    { "Lydian B7, Lydian Dominant", 0x6D5 },
    { "Lydian Diminished", 0xACD },
    { "Lydian Minor", 0x5D5 },
    { "Melodic Minor", 0xAAD },
    { "Melodic Minor Second Mode", 0x6AB },
    { "Oriental", 0x673 },
    { "Persian", 0x973 },
    { "Phrygian", 0x5AB },
    { "Phrygian Dominant, Phrygian Major, Spanish", 0x5B3 },
    { "Romanian Minor", 0x6CD },
    { "Todi Raga", 0x9CB },
} };

} // namespace scale
