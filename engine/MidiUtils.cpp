#include "MidiUtils.h"

#include <algorithm>
#include <cmath>

namespace pelk
{

bool NoteOffQueue::insert (const Entry& entry) noexcept
{
    if (isFull())
        return false;

    int index = count;
    while (index > 0 && entries[(size_t) index - 1].time > entry.time)
    {
        entries[(size_t) index] = entries[(size_t) index - 1];
        --index;
    }

    entries[(size_t) index] = entry;
    ++count;
    return true;
}

void NoteOffQueue::erase (int index) noexcept
{
    if (index < 0 || index >= count)
        return;

    std::copy (entries.begin() + index + 1, entries.begin() + count, entries.begin() + index);
    --count;
}

void NoteOffQueue::removeHead (int number) noexcept
{
    if (number <= 0)
        return;

    std::copy (entries.begin() + number, entries.begin() + count, entries.begin());
    count -= number;
}

juce::uint8 channelStatus (int type, int channel) noexcept
{
    return (juce::uint8) (type | (std::clamp (channel, 1, 16) - 1));
}

void MidiUtils::playNote (int channel, int note, int velocity,
                          const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                          juce::MidiBuffer& midi, int sampleOffset, int stepsPerBar, int lengthSteps,
                          double sampleRate)
{
    const auto timeInSamples = position.hasValue() ? position->getTimeInSamples() : juce::nullopt;
    const double t0 = timeInSamples.hasValue() ? (double) *timeInSamples : 0.0;

    endSoundingNote (channel, note, midi, sampleOffset);

    // Velocity 0 would read as a note-off and could end another note of that pitch.
    const juce::uint8 noteOn[] = { channelStatus (0x90, channel), (juce::uint8) (note & 0x7F),
                                   (juce::uint8) std::clamp (velocity, 1, 127) };
    midi.addEvent (noteOn, 3, sampleOffset);

    const auto tempo = position.hasValue() ? position->getBpm() : juce::nullopt;
    const double bpm = (tempo.hasValue() && std::isfinite (*tempo) && *tempo > 0.0) ? *tempo : 120.0;
    const double samplesPerStep = sampleRate / (bpm / 60.0) / (stepsPerBar * 0.25);

    NoteOffQueue::Entry noteOff;
    const double start = t0 + sampleOffset;
    noteOff.time = lengthSteps * samplesPerStep + start - 5.0;

    // A sample rate that is missing or absurd must not leave the note sounding forever or
    // end it before it began.
    if (! std::isfinite (noteOff.time) || noteOff.time < start)
        noteOff.time = start;

    noteOff.bytes[0] = channelStatus (0x80, channel);
    noteOff.bytes[1] = (juce::uint8) (note & 0x7F);

    // A full queue means something is badly wrong with the lengths; ending the earliest
    // note now keeps every note-on paired with a note-off.
    if (pendingNoteOffs.isFull())
        pendingNoteOffs.takeDue (pendingNoteOffs[0].time + 0.5, [&] (const NoteOffQueue::Entry& due)
                                 { midi.addEvent (due.bytes, 3, sampleOffset); });

    pendingNoteOffs.insert (noteOff);
}

// A synth that gets a second note-on before the first note's note-off ends the new note at
// that note-off; so the note still sounding ends at the sample the new one starts, before it.
void MidiUtils::endSoundingNote (int channel, int note, juce::MidiBuffer& midi, int sampleOffset)
{
    const auto status = channelStatus (0x80, channel);

    for (int i = 0; i < pendingNoteOffs.size(); ++i)
    {
        const auto& entry = pendingNoteOffs[i];

        if (entry.isNoteOff() && (entry.bytes[0] & 0x0F) == (status & 0x0F) && entry.bytes[1] == (note & 0x7F))
        {
            midi.addEvent (entry.bytes, 3, sampleOffset);
            pendingNoteOffs.erase (i);
            return;
        }
    }
}

} // namespace pelk
