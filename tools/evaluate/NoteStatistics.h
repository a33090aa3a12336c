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
    std::optional<int> longestRun;        // most successive onsets on one pitch; absent without onsets
};

/** The line a voice playing one note at a time makes of notes: of the notes starting on one
    step, the lowest when lowest is set, else the highest (the first of equal pitches). */
std::vector<songs::SongNote> singleLine (const std::vector<songs::SongNote>& notes, bool lowest);

/** Notes whose onsets fall in bars 0 .. bars - 1 count; the rest are ignored. Several notes
    starting on one step are one onset but count as several notes. */
RhythmStatistics measureRhythm (const std::vector<songs::SongNote>& notes, int bars);

/** Bass drums are General MIDI notes 35 and 36, snares 38 and 40. */
DrumStatistics measureDrums (const std::vector<songs::SongNote>& notes, int bars);

/** The interval between two onsets is between their lowest notes, and so is a repeated
    pitch, so chords are measured by the line under them. */
PitchStatistics measurePitches (const std::vector<songs::SongNote>& notes, int bars, int tonic, const juce::String& mode);

/** The share of the onsets of notes with input sounding at their step whose notes are all
    consonant with every input note sounding then: unisons, octaves, thirds, fourths, fifths
    and sixths in any octave. An input note sounds from its onset step up to the step nearest
    its end, and for one step at least. Absent when no onset has input sounding. */
std::optional<double> consonantShare (const std::vector<songs::SongNote>& notes, const std::vector<songs::SongNote>& input,
                                      int bars);

} // namespace pelk::evaluate
