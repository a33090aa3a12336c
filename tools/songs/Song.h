#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace pelk::songs
{

/** One note of a song, in sixteenth-note steps from the song's start (not rounded). */
struct SongNote
{
    double start = 0;
    double length = 0;
    int note = 0;
    int velocity = 0;
};

struct Song
{
    double bpm = 120;                               // the file's first tempo
    int bars = 0;                                   // 4/4 bars, rounded up over the last note-off
    std::map<int, std::vector<SongNote>> channels;  // MIDI channel 1..16 -> notes ordered by start
};

/** The notes of a standard MIDI file with a ticks-per-quarter time base; nullopt for a file
    that cannot be read or parsed, or one timed in SMPTE frames. A note still held at the
    end of its track ends at the track's last event. */
std::optional<Song> readSong (const juce::File& midiFile);

/** The same from a file's bytes. */
std::optional<Song> parseSong (const void* data, size_t size);

struct CorpusChannel
{
    int channel = 0;
    juce::String role;
    int program = -1;
};

/** One rendered song of the training corpus, as its manifest describes it. */
struct CorpusFile
{
    juce::File midi;
    juce::String groove, style, split, mode;
    int chart = 0;
    int tonic = 0;
    double tempo = 120;
    int bars = 0;
    bool wider = false;   // from a groove that plays the training charts only
    std::vector<CorpusChannel> channels;
    std::vector<std::vector<int>> barRoots;   // the chart's chord roots (pitch classes) in each bar, sharing it equally

    /** The channels playing this role, in manifest order. */
    std::vector<int> channelsWithRole (const juce::String& role) const;
};

/** The absolute pitch-class mask of a key: tonic 0..11 and a mode word such as "major",
    "minor", "dorian" or "mixolydian" (any case). Absent for a mode that names no scale. */
std::optional<int> keyMask (int tonic, const juce::String& mode);

/** The manifest's files, in its order, with each MIDI file resolved beside the manifest;
    empty for a manifest that cannot be read. Entries naming a file outside that folder
    are skipped. */
std::vector<CorpusFile> readManifest (const juce::File& manifestJson);

} // namespace pelk::songs
