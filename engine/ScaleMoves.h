#pragma once

#include "BarMemory.h"
#include "Reweighting.h"

#include <cstdint>

/* Keeping the melody's shape when the scale moves: the anchor note, the degrees it moved
   by the engine's own doing, and the remembered pitches follow a scale move, a
   transposition, or a recentring on the tonic. The audio thread only; never allocates. */
namespace pelk
{

/** The fitting in force: the note range (either order) and the scale, absolute. */
struct PitchFit
{
    int minNote = 0;
    int maxNote = 127;
    int root = 0;
    int mask = 0xFFF;

    /** Into the range by octaves, then into the scale. */
    int fit (int note) const noexcept;

    /** The note's degree in the scale, or the note itself when chromatic. */
    int degreeOf (int note) const noexcept;
};

/** The engine's melodic state that a scale change moves. */
struct MelodyState
{
    int& anchorNote;        // -1 before anything was played
    int& degreeOffset;
    RepeatHistory& repeatHistory;
};

/** A pending scale move, packed as scale::mergeMove makes it, applied degree for degree;
    fit is the scale in force now. Nothing happens when the masks are equal or differ in size. */
void applyScaleMove (int64_t move, const PitchFit& fit, MelodyState melody, BarMemory& memory) noexcept;

/** A pending transposition by semitones, applied after any scale move. The anchor is fitted
    again; the remembered bars move by the semitones themselves, unfitted. */
void applyTranspose (int semitones, const PitchFit& fit, MelodyState melody, BarMemory& memory) noexcept;

/** The scale steps from the pitch class the last two bars' melody (before stepNumber)
    centres on to the root, the shorter way: 0 when fewer than four notes were remembered,
    or the root holds its own (at least 1/1.25 of the top weight). fit.mask must not be
    chromatic and must contain the root. */
int tonicSteps (const RepeatHistory& history, int64_t stepNumber, const PitchFit& fit) noexcept;

/** Moves the anchor and the remembered pitches by steps scale steps, and fits the anchor. */
void recentre (int steps, const PitchFit& fit, MelodyState melody) noexcept;

} // namespace pelk
