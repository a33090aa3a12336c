/*
 * Turns MIDI bytes into songs timed in sixteenth steps, and a JSON manifest into a list of corpus
 * files. parseSong takes the tempo, adds the notes of each track to per-channel lists, sorts those
 * lists and derives the bar count from the last note end. readManifest works apart from it: it
 * resolves the MIDI paths but leaves opening the files to the caller. Bad input comes back as
 * nullopt or an empty list.
 */
#include "Song.h"

#include "Scales.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace pelk::songs
{

namespace
{

// Tempo events are gathered from all tracks in time order, and the first with a positive length
// wins: 0.5 seconds per quarter gives 120. Without one the result is 120, the MIDI default.
double firstTempo (const juce::MidiFile& file)
{
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    for (const auto* holder : tempos)
    {
        const auto secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
        if (secondsPerQuarter > 0.0)
            return 60.0 / secondsPerQuarter;
    }
    return 120.0;
}

void addTrackNotes (const juce::MidiMessageSequence& source, double ticksPerStep, Song& song)
{
    // Pairing changes the sequence, so it is done on a copy. It also ends a held note where the
    // same note starts again on its channel.
    juce::MidiMessageSequence track (source);
    track.updateMatchedPairs();
    const auto trackEnd = track.getEndTime();

    for (int index = 0; index < track.getNumEvents(); ++index)
    {
        const auto* holder = track.getEventPointer (index);
        const auto& message = holder->message;
        // A note-on with velocity 0 counts as a note-off here and is skipped.
        if (! message.isNoteOn())
            continue;

        const auto onTick = message.getTimeStamp();
        const auto offTick = holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp()
                                                              : trackEnd;
        song.channels[message.getChannel()].push_back ({ onTick / ticksPerStep,
                                                         std::max (0.0, offTick - onTick) / ticksPerStep,
                                                         message.getNoteNumber(),
                                                         message.getVelocity() });
    }
}

} // namespace

std::optional<Song> parseSong (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    juce::MemoryInputStream stream (data, size, false);
    juce::MidiFile file;
    // The false leaves note pairing to addTrackNotes.
    if (! file.readFrom (stream, false))
        return std::nullopt;

    const auto timeFormat = file.getTimeFormat();
    // A positive format is ticks per quarter note; SMPTE formats are negative and have no fixed
    // relation to steps.
    if (timeFormat <= 0)
        return std::nullopt;

    Song song;
    song.bpm = firstTempo (file);
    // Four steps make a quarter: at 480 ticks per quarter a step is 120 ticks, so tick 960 is step
    // 8.
    const auto ticksPerStep = timeFormat / 4.0;
    for (int index = 0; index < file.getNumTracks(); ++index)
        addTrackNotes (*file.getTrack (index), ticksPerStep, song);

    double lastEnd = 0;
    for (auto& [channel, notes] : song.channels)
    {
        // Tracks that share a channel were appended one after another, so their notes must be
        // merged by start. Notes equal in start and pitch keep their track order.
        std::stable_sort (notes.begin(), notes.end(), [] (const SongNote& a, const SongNote& b)
                          { return a.start != b.start ? a.start < b.start : a.note < b.note; });
        for (const auto& note : notes)
            lastEnd = std::max (lastEnd, note.start + note.length);
    }
    // A bar is 16 steps. The small subtraction keeps rounding noise at a bar line from adding a
    // bar: an end at 64 gives 4 bars, one at 64.5 gives 5, and a song without notes gives 0.
    song.bars = static_cast<int> (std::ceil (lastEnd / 16.0 - 1.0e-9));
    return song;
}

std::optional<Song> readSong (const juce::File& midiFile)
{
    juce::MemoryBlock bytes;
    if (! midiFile.loadFileAsData (bytes))
        return std::nullopt;
    return parseSong (bytes.getData(), bytes.getSize());
}

std::vector<int> CorpusFile::channelsWithRole (const juce::String& role) const
{
    std::vector<int> numbers;
    for (const auto& entry : channels)
        if (entry.role == role)
            numbers.push_back (entry.channel);
    return numbers;
}

// The first row with a matching alias wins, and its mask is rotated by the tonic. An empty mode
// matches nothing.
std::optional<int> keyMask (int tonic, const juce::String& mode)
{
    const auto wanted = mode.trim();

    // A row's name lists its aliases: "Aeolian, Minor", "Dominant, Mixolydian".
    for (const auto& row : scale::known)
        for (const auto& alias : juce::StringArray::fromTokens (row.name, ",", ""))
            if (wanted.isNotEmpty() && alias.trim().equalsIgnoreCase (wanted))
                return scale::rotateLeft (row.mask, tonic);

    return std::nullopt;
}

namespace
{

// Maps a chart's id to its bars, each a list of roots. Charts without a roots array are left out,
// and charts with the same id add to one list.
std::map<int, std::vector<std::vector<int>>> chartRoots (const juce::var& manifest)
{
    std::map<int, std::vector<std::vector<int>>> roots;
    if (const auto* charts = manifest["charts"].getArray())
        for (const auto& chart : *charts)
            if (const auto* bars = chart["roots"].getArray())
            {
                auto& chartBars = roots[static_cast<int> (chart["id"])];
                for (const auto& bar : *bars)
                {
                    // The bar is added before its value is checked, so a bar that is no array
                    // stays as an empty entry and later bars keep their index.
                    auto& barRoots = chartBars.emplace_back();
                    if (const auto* values = bar.getArray())
                        for (const auto& root : *values)
                            barRoots.push_back (scale::pitchClass (static_cast<int> (root)));
                }
            }
    return roots;
}

} // namespace

std::vector<CorpusFile> readManifest (const juce::File& manifestJson)
{
    const auto folder = manifestJson.getParentDirectory();
    const auto parsed = juce::JSON::parse (manifestJson.loadFileAsString());
    // An unreadable file or invalid JSON has no "files" array either, so it ends here too.
    const auto* files = parsed["files"].getArray();
    if (files == nullptr)
        return {};

    const auto roots = chartRoots (parsed);

    std::vector<CorpusFile> result;
    for (const auto& entry : *files)
    {
        const auto name = entry["file"].toString();
        // The manifest is data: a name that climbs out of its folder is not one of its files.
        const auto midi = folder.getChildFile (name);
        if (name.isEmpty() || ! midi.isAChildOf (folder))
            continue;

        CorpusFile file;
        file.midi = midi;
        file.groove = entry["groove"].toString();
        file.style = entry["style"].toString();
        file.split = entry["split"].toString();
        file.mode = entry["mode"].toString();
        // A property the entry lacks converts to zero, false or empty text, so a missing tempo
        // becomes 0, not the struct's default of 120.
        file.chart = static_cast<int> (entry["chart"]);
        file.tonic = static_cast<int> (entry["tonic"]);
        file.tempo = static_cast<double> (entry["tempo"]);
        file.bars = static_cast<int> (entry["bars"]);
        file.wider = static_cast<bool> (entry["wider"]);
        // A missing program becomes -1, since 0 is a valid MIDI program.
        if (const auto* channels = entry["channels"].getArray())
            for (const auto& channel : *channels)
                file.channels.push_back ({ static_cast<int> (channel["channel"]),
                                           channel["role"].toString(),
                                           channel["program"].isVoid() ? -1 : static_cast<int> (channel["program"]) });
        // The bars are copied, as several files may name the same chart; an unknown chart leaves
        // barRoots empty.
        if (const auto found = roots.find (file.chart); found != roots.end())
            file.barRoots = found->second;
        result.push_back (std::move (file));
    }
    return result;
}

} // namespace pelk::songs
