/*
 * Converts between notes in sixteenth steps and MIDI events at sample positions, and uses that to
 * run a song through the host's processor. playSong sets the seed and play head first, feeds in
 * the events from songMidi, and turns the note-ons that come back into steps with the same step
 * length.
 */
#include "SongPlayer.h"

#include <algorithm>
#include <cmath>

namespace pelk::evaluate
{
namespace
{
    // A quarter-note beat has four steps: 120 bpm at 48000 Hz gives 6000 samples.
    double samplesPerStep (double bpm, double sampleRate)
    {
        return sampleRate * 60.0 / bpm / 4.0;
    }

    // A note-on with velocity 0 means note-off in MIDI, so it is excluded; the mask ignores the
    // channel.
    bool isNoteOn (const test::TimedMidi& event)
    {
        return event.bytes.size() == 3 && (event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] > 0;
    }
}

std::vector<test::TimedMidi> songMidi (const std::vector<songs::SongNote>& notes, double bpm, double sampleRate)
{
    const auto stepLength = samplesPerStep (bpm, sampleRate);
    std::vector<test::TimedMidi> events;
    events.reserve (notes.size() * 2);

    for (const auto& note : notes)
    {
        const auto on = (juce::int64) std::llround (note.start * stepLength);
        // Keeps the note-off at least one sample after its note-on; otherwise the sort would put
        // it first.
        const auto off = std::max (on + 1, (juce::int64) std::llround ((note.start + note.length) * stepLength));
        events.push_back (test::noteOn (on, note.note, juce::jlimit (1, 127, note.velocity)));
        events.push_back (test::noteOff (off, note.note));
    }

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
    {
        if (a.sample != b.sample)
            return a.sample < b.sample;

        return ! isNoteOn (a) && isNoteOn (b);
    });

    return events;
}

std::vector<songs::SongNote> playSong (test::TestHost& host, const std::vector<songs::SongNote>& input,
                                       double bpm, int bars, juce::int64 grooveSeed, double sampleRate, int blockSize)
{
    // Play start restarts the groove from the seed.
    host.processor.grooveSeed.store (grooveSeed);

    // The seed and play head must be set before host.run below.
    const auto stepLength = samplesPerStep (bpm, sampleRate);
    const auto length = (juce::int64) std::llround (bars * 16 * stepLength);

    host.playHead.bpm = bpm;
    host.playHead.timeInSamples = 0;
    host.playHead.playing = true;

    std::vector<songs::SongNote> played;

    for (const auto& event : host.run (length, { blockSize }, songMidi (input, bpm, sampleRate)))
        if (isNoteOn (event))
            played.push_back ({ (double) event.sample / stepLength, 0.0, event.bytes[1], event.bytes[2] });

    return played;
}

} // namespace pelk::evaluate
