/*
 * Writes small MIDI files with JUCE, or a JSON manifest as text, and checks what the song reader
 * returns for them. The tests build tracks as lists of ticks and messages, which midiFile turns
 * into the bytes of a complete file and parse hands to the reader from memory. tuplesOf then
 * flattens the notes that come back so whole channels compare at once. Tests that need real paths
 * use a temporary folder of their own, so no state passes from one test to the next.
 */
#include "Song.h"
#include "TemporaryFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

using pelk::songs::SongNote;

namespace
{
    struct TimedMessage
    {
        // Added to the message's own timestamp by addEvent; the messages built here start at 0, so
        // this is the final position in the file.
        double tick;
        juce::MidiMessage message;
    };

    // A ticksPerQuarter of 0 or less selects SMPTE timing instead: 25 frames of 40 ticks, so 1000
    // ticks a second and no relation to quarter notes.
    juce::MemoryBlock midiFile (const std::vector<std::vector<TimedMessage>>& tracks, int ticksPerQuarter = 96)
    {
        juce::MidiFile file;
        if (ticksPerQuarter > 0)
            file.setTicksPerQuarterNote (ticksPerQuarter);
        else
            file.setSmpteTimeFormat (25, 40);

        for (const auto& track : tracks)
        {
            // The sequence inserts each event by time and keeps events of equal time in the order
            // added. Tests may therefore list events out of order, and two tempo events at tick 0
            // stay in the order written.
            juce::MidiMessageSequence sequence;
            for (const auto& [tick, message] : track)
                sequence.addEvent (message, tick);
            file.addTrack (sequence);
        }

        juce::MemoryOutputStream out;
        file.writeTo (out);
        return out.getMemoryBlock();
    }

    std::optional<pelk::songs::Song> parse (const juce::MemoryBlock& bytes)
    {
        return pelk::songs::parseSong (bytes.getData(), bytes.getSize());
    }

    std::vector<std::tuple<double, double, int, int>> tuplesOf (const std::vector<SongNote>& notes)
    {
        std::vector<std::tuple<double, double, int, int>> tuples;
        for (const auto& n : notes)
            tuples.emplace_back (n.start, n.length, n.note, n.velocity);
        return tuples;
    }
}

TEST (Song, NotesAreInSixteenthStepsPerChannelOrderedByStart)
{
    // 96 ticks a quarter: 24 ticks a step. Tempo 100 bpm is 600000 microseconds a quarter.
    const auto bytes = midiFile ({
        { { 0, juce::MidiMessage::tempoMetaEvent (600000) }, { 0, juce::MidiMessage::tempoMetaEvent (500000) } },
        { { 60, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 70) }, { 84, juce::MidiMessage::noteOff (2, 64) },
          { 0, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90) }, { 48, juce::MidiMessage::noteOff (2, 60) },
          { 96, juce::MidiMessage::noteOn (3, 48, (juce::uint8) 100) },   // never released: ends with its track
          { 192, juce::MidiMessage::controllerEvent (3, 7, 100) } },
        { { 372, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127) }, { 396, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 0) } },
    });

    // At 24 ticks a step, the note from tick 60 to 84 starts at step 2.5 and lasts 1 step. It is
    // written before the note at tick 0 but must come back after it.
    const auto song = parse (bytes);
    ASSERT_TRUE (song.has_value());
    // Two tempo events share tick 0 and the first must win; the second would give 120.
    EXPECT_DOUBLE_EQ (song->bpm, 100.0);
    EXPECT_EQ (song->bars, 2);   // the last note ends at step 16.5
    ASSERT_EQ (song->channels.size(), 3u);
    EXPECT_EQ (tuplesOf (song->channels.at (2)), (std::vector<std::tuple<double, double, int, int>> { { 0, 2, 60, 90 }, { 2.5, 1, 64, 70 } }));
    // Starts at tick 96, step 4. The controller event at tick 192 is the last in the track, so the
    // unreleased note gets 96 ticks, or 4 steps.
    EXPECT_EQ (tuplesOf (song->channels.at (3)), (std::vector<std::tuple<double, double, int, int>> { { 4, 4, 48, 100 } }));
    // The note-on with velocity 0 at tick 396 must count as a note-off, giving 24 ticks from tick
    // 372, not a second note.
    EXPECT_EQ (tuplesOf (song->channels.at (10)), (std::vector<std::tuple<double, double, int, int>> { { 15.5, 1, 36, 127 } }));
}

TEST (Song, BarsRoundUpOverTheLastNoteOffAndTheTempoDefaults)
{
    // A bar is 4 quarters of 96 ticks, so 384. A note-off exactly on the bar line adds no bar,
    // while one tick more does.
    const struct { double endTick; int bars; } cases[] = { { 384, 1 }, { 385, 2 }, { 768, 2 }, { 24, 1 } };
    for (const auto& c : cases)
    {
        const auto song = parse (midiFile ({ { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                                               { c.endTick, juce::MidiMessage::noteOff (1, 60) } } }));
        ASSERT_TRUE (song.has_value());
        EXPECT_EQ (song->bars, c.bars) << "note-off at tick " << c.endTick;
        EXPECT_DOUBLE_EQ (song->bpm, 120.0);
    }

    // A readable file without notes is still a song, with 0 bars and no channels, unlike the
    // unreadable files of the next test.
    const auto empty = parse (midiFile ({ {} }));
    ASSERT_TRUE (empty.has_value());
    EXPECT_EQ (empty->bars, 0);
    EXPECT_TRUE (empty->channels.empty());
}

TEST (Song, UnreadableFilesGiveNothing)
{
    // The file is well formed, but SMPTE ticks measure seconds, so they cannot be turned into
    // sixteenth steps.
    const auto smpte = midiFile ({ { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) } } }, 0);
    EXPECT_FALSE (parse (smpte).has_value());

    // Begins with the right chunk name, so a reader that looked only at the first four bytes would
    // accept it.
    const char garbage[] = "MThd this is not a MIDI file";
    EXPECT_FALSE (pelk::songs::parseSong (garbage, sizeof (garbage)).has_value());
    EXPECT_FALSE (pelk::songs::parseSong (nullptr, 0).has_value());

    pelk::test::TemporaryFolder folder;
    EXPECT_FALSE (pelk::songs::readSong (folder.get().getChildFile ("missing.mid")).has_value());

    // Reads a valid file from the same folder, which shows that readSong can succeed there and
    // that the missing file caused the failure above.
    const auto good = midiFile ({ { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) }, { 24, juce::MidiMessage::noteOff (1, 60) } } });
    folder.write ("song.mid", good);
    const auto read = pelk::songs::readSong (folder.get().getChildFile ("song.mid"));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->channels.at (1).size(), 1u);
}

TEST (Song, TheManifestNamesFilesBesideItAndNoneElsewhere)
{
    pelk::test::TemporaryFolder folder;
    const auto manifest = folder.get().getChildFile ("manifest.json");
    manifest.replaceWithText (R"({ "seed": 1,
      "charts": [ { "id": 1, "roots": [ [7], [0, 2], [] ] } ],
      "files": [
        { "file": "c001_house.mid", "groove": "House", "style": "four-on-the-floor", "split": "train", "mode": "major",
          "chart": 1, "tonic": 7, "tempo": 124, "bars": 8, "wider": true,
          "channels": [ { "channel": 10, "role": "drums", "program": null },
                        { "channel": 16, "role": "bass", "program": 38 },
                        { "channel": 14, "role": "bass", "program": 33 },
                        { "channel": 15, "role": "chords", "program": 0 } ] },
        { "file": "../outside.mid", "groove": "House", "split": "train" },
        { "file": "", "split": "train" },
        { "file": "c013_pop.mid", "groove": "Pop", "style": "general", "split": "eval", "chart": 13 } ] })");

    // Of the four entries, the one that climbs out of the manifest's folder and the one with an
    // empty name are dropped; the others keep their order.
    const auto files = pelk::songs::readManifest (manifest);
    ASSERT_EQ (files.size(), 2u);

    const auto& house = files[0];
    EXPECT_EQ (house.midi, folder.get().getChildFile ("c001_house.mid"));
    EXPECT_EQ (house.groove, "House");
    EXPECT_EQ (house.style, "four-on-the-floor");
    EXPECT_EQ (house.split, "train");
    EXPECT_EQ (house.mode, "major");
    EXPECT_EQ (house.chart, 1);
    EXPECT_EQ (house.tonic, 7);
    EXPECT_DOUBLE_EQ (house.tempo, 124.0);
    EXPECT_EQ (house.bars, 8);
    EXPECT_TRUE (house.wider);
    ASSERT_EQ (house.channels.size(), 4u);
    EXPECT_EQ (house.channels[0].program, -1);
    EXPECT_EQ (house.channels[1].program, 38);
    // Channels come back in manifest order, not sorted: 16 is listed before 14.
    EXPECT_EQ (house.channelsWithRole ("bass"), (std::vector<int> { 16, 14 }));
    EXPECT_TRUE (house.channelsWithRole ("pad").empty());
    // Found through the chart id, one list for each bar. The empty third list must stay, or later
    // bars would shift against their index.
    EXPECT_EQ (house.barRoots, (std::vector<std::vector<int>> { { 7 }, { 0, 2 }, {} }));

    EXPECT_EQ (files[1].split, "eval");
    EXPECT_EQ (files[1].chart, 13);
    EXPECT_FALSE (files[1].wider);
    EXPECT_TRUE (files[1].channels.empty());
    EXPECT_TRUE (files[1].barRoots.empty());   // its chart is not listed

    EXPECT_TRUE (pelk::songs::readManifest (folder.get().getChildFile ("none.json")).empty());
    // Valid JSON whose "files" is a number, not an array, must also give an empty list.
    manifest.replaceWithText ("{ \"files\": 3 }");
    EXPECT_TRUE (pelk::songs::readManifest (manifest).empty());
}

TEST (Song, KeyMaskOfATonicAndAMode)
{
    using pelk::songs::keyMask;
    // Bit n stands for pitch class n, counted from C whatever the tonic. 0xAB5 sets bits 0, 2, 4,
    // 5, 7, 9 and 11; D major moves each up by 2 modulo 12, so bit 11 wraps to bit 1.
    EXPECT_EQ (keyMask (0, "major"), 0xAB5);
    EXPECT_EQ (keyMask (2, "MAJOR"), 0xAD6);
    EXPECT_EQ (keyMask (9, "minor"), keyMask (9, "aeolian"));
    // Relative modes share one mask, so a mask alone does not tell the tonic.
    EXPECT_EQ (keyMask (9, "minor"), keyMask (0, "major"));
    EXPECT_EQ (keyMask (5, "lydian"), keyMask (0, "major"));
    EXPECT_EQ (keyMask (4, "phrygian"), keyMask (0, "major"));
    EXPECT_EQ (keyMask (0, ""), std::nullopt);
    EXPECT_EQ (keyMask (0, "harmonic"), std::nullopt);
}
