#include "PluginResources.h"
#include "SongPlayer.h"
#include "StepModels.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelk::evaluate;
using pelk::songs::SongNote;
using pelk::test::noteOff;
using pelk::test::noteOn;

TEST (SongPlayer, SongMidiPlacesNotesAtTheTempo)
{
    // 120 bpm at 48 kHz: 6000 samples a step.
    const std::vector<SongNote> notes { { 2, 1, 62, 90 }, { 1, 1, 60, 80 }, { 2, 0, 64, 0 }, { 0.5, 0.25, 67, 127 } };

    const std::vector<pelk::test::TimedMidi> expected {
        noteOn (3000, 67, 127), noteOff (4500, 67),
        noteOn (6000, 60, 80),
        // A note ending where the same sample starts others ends first.
        noteOff (12000, 60), noteOn (12000, 62, 90),
        // No length still sounds for a sample; velocity 0 would read as a note-off.
        noteOn (12000, 64, 1), noteOff (12001, 64),
        noteOff (18000, 62),
    };

    EXPECT_EQ (songMidi (notes, 120.0, 48000.0), expected);
}

TEST (SongPlayer, RepeatedPitchEndsBeforeItSoundsAgain)
{
    const auto midi = songMidi ({ { 0, 1, 60, 100 }, { 1, 1, 60, 100 } }, 90.0, 44100.0);

    ASSERT_EQ (midi.size(), 4u);
    EXPECT_EQ (midi[1].sample, midi[2].sample);
    EXPECT_EQ (midi[1], noteOff (midi[1].sample, 60));
    EXPECT_EQ (midi[2], noteOn (midi[2].sample, 60));
}

namespace
{
    // A drum-input model that answers every step, alone in the resource folder.
    struct DrumInputModel
    {
        DrumInputModel() { folder.write ("drums_bass.bin", pelk::modelfile::writeVersion1 (pelk::test::drumInputTrie (8))); }

        pelk::test::TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
    };

    std::vector<SongNote> kicksOnTheBeats (int bars)
    {
        std::vector<SongNote> kicks;
        for (int beat = 0; beat < bars * 4; ++beat)
            kicks.push_back ({ beat * 4.0, 1.0, 36, 110 });

        return kicks;
    }

    std::vector<std::pair<double, int>> startsAndPitches (const std::vector<SongNote>& notes)
    {
        std::vector<std::pair<double, int>> result;
        for (const auto& note : notes)
            result.emplace_back (note.start, note.note);

        return result;
    }
}

TEST (SongPlayer, PlayedNotesStartOnStepsOfTheSongsTempo)
{
    const DrumInputModel model;

    // 97 bpm gives a step of 7422.68 samples: a wrong tempo would put the notes between steps.
    pelk::test::TestHost host (48000.0, 512);
    const auto played = playSong (host, kicksOnTheBeats (2), 97.0, 2, 5, 48000.0, 512);

    ASSERT_FALSE (played.empty());
    for (const auto& note : played)
    {
        EXPECT_NEAR (note.start, std::round (note.start), 1e-3);
        EXPECT_GE (note.start, 0.0);
        EXPECT_LT (note.start, 32.0);
        EXPECT_GT (note.velocity, 0);
    }
}

TEST (SongPlayer, OneGrooveSeedPlaysTheSameNotesAgain)
{
    const DrumInputModel model;

    const auto play = [] (juce::int64 seed)
    {
        pelk::test::TestHost host (48000.0, 512);
        return startsAndPitches (playSong (host, kicksOnTheBeats (8), 120.0, 8, seed, 48000.0, 512));
    };

    const auto first = play (5);
    ASSERT_FALSE (first.empty());
    EXPECT_EQ (play (5), first);
    EXPECT_NE (play (6), first);
}
