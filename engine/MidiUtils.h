#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace pelk
{

/** Scheduled note-offs in time order, in samples of the time the notes' positions gave.

    A fixed-capacity replacement for a MidiMessageSequence, which allocates one holder
    per event. Audio thread; never allocates. */
class NoteOffQueue
{
public:
    static constexpr int capacity = 1024;

    struct Entry
    {
        double time = 0.0;
        juce::uint8 bytes[3] {};

        bool isNoteOff() const noexcept
        {
            return (bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0);
        }
    };

    /** Inserts after every entry whose time is not later; false when the queue is full. */
    bool insert (const Entry& entry) noexcept;

    void erase (int index) noexcept;
    void clear() noexcept { count = 0; }

    int size() const noexcept { return count; }
    bool isFull() const noexcept { return count == capacity; }
    const Entry& operator[] (int index) const noexcept { return entries[(size_t) index]; }

    /** Takes off, in order, every entry due before the given time. */
    template <typename Send>
    void takeDue (double before, Send&& send)
    {
        int taken = 0;
        while (taken < count && entries[(size_t) taken].time < before)
            send (entries[(size_t) taken++]);

        removeHead (taken);
    }

    /** Takes off every entry, in order. */
    template <typename Send>
    void takeAll (Send&& send)
    {
        for (int i = 0; i < count; ++i)
            send (entries[(size_t) i]);

        count = 0;
    }

private:
    void removeHead (int number) noexcept;

    std::array<Entry, capacity> entries {};
    int count = 0;
};

/** The processor's note output: note-ons go out at once, note-offs wait in pendingNoteOffs.
    Audio thread; never allocates. */
class MidiUtils
{
public:
    /** Sends a note-on at sampleOffset and schedules its note-off five samples before the
        note's nominal end, so that a note starting exactly there follows the release.
        Drum hits use stepsPerBar 32 and length 1; pitched notes 16 and their length in steps.
        A note of that channel and pitch still sounding ends first, at the same sample, and
        its scheduled note-off is dropped: every note-on meets a silent key, and each has
        exactly one note-off, in order. */
    void playNote (int channel, int note, int velocity,
                   const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                   juce::MidiBuffer& midi, int sampleOffset, int stepsPerBar, int lengthSteps,
                   double sampleRate);

protected:
    NoteOffQueue pendingNoteOffs;

private:
    void endSoundingNote (int channel, int note, juce::MidiBuffer& midi, int sampleOffset);
};

/** Status byte of a channel message: channels above 16 act as 16, below 1 as 1. */
juce::uint8 channelStatus (int type, int channel) noexcept;

} // namespace pelk
