#pragma once

#include <array>
#include <cstdint>

/** Pitch-class sets and the arithmetic that fits notes into them.

    A mask holds pitch classes in its low 12 bits (bit k = pitch class k, C = 0). An
    absolute mask lists pitch classes; a relative mask lists semitones above a root, which
    is always kept apart. Every function here is pure: any thread, never allocates, no lock,
    bounded time (moveDegrees in proportion to its steps). */
namespace scale
{

/** All twelve pitch classes: no scale in force. */
inline constexpr int chromatic = 0xFFF;

/** The pitch class 0..11 of a note, also for negative notes (-1 is 11). */
int pitchClass (int note) noexcept;

/** Bit k moves to bit (k + r) mod 12; r wraps, so -1 rotates like 11. Bits above 11 are dropped.
    Relative to absolute: rotateLeft (relMask, root). */
int rotateLeft (int mask, int r) noexcept;

/** Bit k moves to bit (k - r) mod 12. Absolute to relative: rotateRight (absMask, root). */
int rotateRight (int mask, int r) noexcept;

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

/** The index of the first row of known whose mask is absMask seen from root, else -1.
    0xFFF gives 0 for every root. */
int find (int root, int absMask) noexcept;

/** The nearest note whose pitch class is in the mask, the lower one on a tie. Not clamped
    to 0..127; a mask without any of bits 0..11 leaves the note as it is. */
int snap (int note, int absMask) noexcept;

/** The number of pitch classes in bits 0..11. */
int countNotes (int mask) noexcept;

/** The scale degree of a note, counted across octaves from the note numbered root (degree 0).
    An off-scale note gets the degree of the next scale note above it; an empty mask gives
    the note itself. */
int degreeOf (int note, int root, int absMask) noexcept;

/** The note moved steps scale steps up (positive) or down (negative), each step landing on
    the scale. 0 steps or an empty mask leave the note as it is, even off the scale. */
int moveDegrees (int note, int steps, int absMask) noexcept;

/** The semitone offset of a degree: from the root with a relative mask, from C of octave 0
    with an absolute one. Inverts degreeOf for notes on the scale. */
int noteOfDegree (int degree, int mask) noexcept;

/** Moves a note by whole octaves into the range between the two bounds (either order);
    a negative note goes to the middle of the range. The result is within 0..127. */
int fitToRange (int note, int minNote, int maxNote) noexcept;

/** Snaps a note into absMask and keeps it inside the range between the two bounds (either
    order), within 0..127. Under the chromatic mask the note is returned untouched. */
int toScale (int note, int absMask, int minNote, int maxNote) noexcept;

/** What a change of the scale in force asks of the engine so that the melody keeps its degrees. */
struct Change
{
    enum class Kind
    {
        none,        // nothing maps degree for degree (chromatic, same pitch set, other size)
        transpose,   // the same scale at another root: shift by semitones
        move         // another scale of the same size: remap degree for degree
    };

    Kind kind = Kind::none;
    int semitones = 0;   // -5..+6, for transpose only
};

/** Classifies a change between two absolute scales. */
Change classifyChange (int oldRoot, int oldMask, int newRoot, int newMask) noexcept;

/** The shift s that maps degree i of oldMask to degree i + s of newMask with the least
    total distance, both masks absolute and of the same size; on equal distances the
    smaller shift, upward first (0, +1, -1, +2, ...). 0 when the sizes differ or a mask is empty. */
int degreeShift (int oldMask, int newMask) noexcept;

/** A note snapped into oldMask, moved degree for degree into newMask by shift (degrees
    counted from C of octave 0, so the octave stays). */
int mapDegree (int note, int oldMask, int newMask, int shift) noexcept;

/** The value of a pending scale move that holds nothing. */
inline constexpr std::int64_t noPendingMove = -1;

/** Packs a scale move: bits 0-3 old root, 4-15 old mask, 16-19 new root, 20-31 new mask.
    When a move is already pending, its old scale stays: the engine maps from the scale it
    actually played in. */
std::int64_t mergeMove (std::int64_t pending, int oldRoot, int oldMask, int newRoot, int newMask) noexcept;

} // namespace scale
