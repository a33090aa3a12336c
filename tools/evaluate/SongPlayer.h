#pragma once

#include "Song.h"
#include "TestHost.h"

#include <vector>

namespace pelk::evaluate
{

/** The MIDI of notes (in sixteenth steps) at absolute samples of a transport at bpm: each
    note's note-on and note-off on channel 1, ordered by sample, a note-off before a note-on
    at the same sample so that a repeated pitch sounds again. Pure. */
std::vector<test::TimedMidi> songMidi (const std::vector<songs::SongNote>& notes, double bpm, double sampleRate);

/** Plays input into the host's processor with the transport running from bar 1 at bpm for
    bars 4/4 bars, in blocks of blockSize samples, and returns the notes the processor
    started, in sixteenth steps from the start (velocity kept, no lengths). The groove
    starts from grooveSeed, as a restored project's does, so the same input plays the same
    notes again. */
std::vector<songs::SongNote> playSong (test::TestHost& host, const std::vector<songs::SongNote>& input,
                                       double bpm, int bars, juce::int64 grooveSeed, double sampleRate, int blockSize);

} // namespace pelk::evaluate
