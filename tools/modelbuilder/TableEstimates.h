#pragma once

#include "Song.h"

#include <array>
#include <vector>

/* The engine's chord and velocity tables, estimated from the corpus where the design leaves
   their cells open: chord roots from the charts under the degrees of the bass and melody
   voices, velocity levels from the rendered notes by position and length. */
namespace pelk::modelbuilder
{

/** harmony::chord: [upper degree][lower degree][root degree], 7 for a voice without a note. */
using HarmonyTable = std::array<std::array<std::array<float, 7>, 8>, 8>;

/** Velocity::velocityProbabilities: [length 0..15][step in bar][low, mid, high]. */
using VelocityTable = std::array<std::array<std::array<float, 3>, 16>, 16>;

/** The degree, 0 to 6, of a note snapped into a heptatonic key as the engine snaps an input
    note; -1 when the mask is not heptatonic. */
int keyDegree (int note, int tonic, int mask) noexcept;

/** Chord roots counted under the degrees of an upper and a lower voice. */
class HarmonyCounts
{
public:
    /** One moment: the upper and lower voice's degrees (7 when it has no note) under a chord
        on root degree. It also counts in the rows that leave out either voice or both. */
    void add (int upper, int lower, int root);

    /** Counts a song: at every step where either voice starts a note, the degree of the
        highest upper note and of the lowest lower note sounding then, under the chart's
        chord at that step. Roots outside the key are left out. */
    void addSong (const std::vector<songs::SongNote>& upper, const std::vector<songs::SongNote>& lower,
                  const std::vector<std::vector<int>>& barRoots, int tonic, int mask);

    /** The table: each row the counted roots, smoothed towards what its voices suggest one
        by one, rounded to four places and summing to 1; the rows the design gives kept. */
    HarmonyTable estimate() const;

    double total (int upper, int lower) const noexcept;

private:
    std::array<std::array<std::array<double, 7>, 8>, 8> counts {};
};

/** Velocity levels counted by note length and step in the bar. */
class VelocityCounts
{
public:
    enum Level
    {
        low,
        mid,
        high
    };

    void add (int length, int step, Level level);

    /** Counts one voice of a song: each note's level among the voice's own velocities (its
        quietest notes low, its loudest high, in the shares the design's cells suggest), at its
        onset step, for its length in steps cut at the voice's next onset. */
    void addVoice (const std::vector<songs::SongNote>& notes);

    /** The table: each cell the counted levels smoothed towards its length's, and those
        towards every length's; length 0 reads as 1; the cells the design gives kept. */
    VelocityTable estimate() const;

private:
    std::array<std::array<std::array<double, 3>, 16>, 16> counts {};
};

/** The C++ source that defines harmony::chord with the table. */
juce::String harmonySource (const HarmonyTable& table);

/** The C++ source that defines Velocity::velocityProbabilities with the table. */
juce::String velocitySource (const VelocityTable& table);

} // namespace pelk::modelbuilder
