#pragma once

#include <array>

/* Chords under a melody: the root a melody suggests, the chord's tones in scale thirds and
   the inversion that fits the note range and moves least. Pure; audio thread safe. */
namespace harmony
{

/** chord[upper][lower][k]: the probability that the chord root is scale degree k when the
    upper of two voices sits on degree upper and the lower on degree lower (7: no note).
    HarmonyTables.cpp, written by the model builder from the corpus. */
extern const float chord[8][8][7];

/** The root degree among the three whose triad holds the melody degree: the one the row
    favours most, the melody as fifth first, then as third, then as root on ties. */
int chooseRoot (int upper, int lower, int melodyDegree) noexcept;

/** The chord scale: the scale in force, or the major scale on root when it is chromatic. */
int chordScaleMask (int root, int absMask) noexcept;

/** The heptatonic degree 0..6 of a note on the mask, or -1 when the mask is not
    heptatonic or the note is off it. */
int heptatonicDegree (int note, int root, int absMask) noexcept;

/** A chord's offsets in scale steps above its root, ascending, with the melody's among them. */
struct ChordShape
{
    std::array<int, 10> offsets {};
    int count = 0;
    int melodyIndex = 0;
};

/** voices tones: the thirds 0, 2, 4, ... skipping rel, then rel; voices 1..10. */
ChordShape chordShape (int voices, int rel) noexcept;

/** The tone of offset index k when the melody is at melody, under rotation: the rotation
    lifts the lowest tones by an octave while the melody keeps its pitch. */
int chordTone (const ChordShape& shape, int k, int melody, int rel, int rotation, int absMask) noexcept;

/** The rotation to play: from inversion, the nearest that keeps more tones inside lo..hi,
    and among equals the one that moves least from held (when held is given). */
int chooseRotation (const ChordShape& shape, int melody, int rel, int inversion, int absMask, int lo, int hi,
                    const int* held, int heldCount) noexcept;

} // namespace harmony
