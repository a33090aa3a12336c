#pragma once

#include "Song.h"

#include <optional>
#include <vector>

/** Measures of one voice over a song: how busy it is, where in the bar its notes start and,
    for pitched voices, how they sit in the song's key. Onsets are rounded to the nearest
    sixteenth step; a bar holds 16 steps. Every function is pure. */
namespace pelk::evaluate
{

struct RhythmStatistics
{
    double notesPerBar = 0;
    double onBeatShare = 0;        // onset steps on a quarter-note beat
    double offBeatShare = 0;       // onset steps on the eighth between two beats
    double downbeatBarShare = 0;   // bars with an onset on step 0
    double emptyBarShare = 0;      // bars without an onset
    double fullBarShare = 0;       // bars with an onset on all 16 steps
};

struct DrumStatistics
{
    double kickOnOneShare = 0;        // bars with a bass drum on beat 1
    double snareOnTwoAndFourShare = 0;   // beats 2 and 4 of every bar that hold a snare
};

struct PitchStatistics
{
    std::optional<double> inKeyShare;     // absent for an unknown mode or no notes
    std::optional<double> meanInterval;   // semitones; absent with fewer than two onsets
};

/** Notes whose onsets fall in bars 0 .. bars - 1 count; the rest are ignored. Several notes
    starting on one step are one onset but count as several notes. */
RhythmStatistics measureRhythm (const std::vector<songs::SongNote>& notes, int bars);

/** Bass drums are General MIDI notes 35 and 36, snares 38 and 40. */
DrumStatistics measureDrums (const std::vector<songs::SongNote>& notes, int bars);

/** The interval between two onsets is between their lowest notes, so chords are measured
    by the line under them. */
PitchStatistics measurePitches (const std::vector<songs::SongNote>& notes, int bars, int tonic, const juce::String& mode);

/** The absolute pitch-class mask of a key: tonic 0..11 and a mode word such as "major",
    "minor", "dorian" or "mixolydian" (any case). Absent for a mode that names no scale. */
std::optional<int> keyMask (int tonic, const juce::String& mode);

} // namespace pelk::evaluate
