#include "MidiUtils.h"

#include <gtest/gtest.h>

namespace
{
    using Entry = pelk::NoteOffQueue::Entry;

    Entry offAt (double time, int note)
    {
        Entry entry;
        entry.time = time;
        entry.bytes[0] = 0x80;
        entry.bytes[1] = (juce::uint8) note;
        return entry;
    }

    std::vector<int> notesOf (const pelk::NoteOffQueue& queue)
    {
        std::vector<int> notes;
        for (int i = 0; i < queue.size(); ++i)
            notes.push_back (queue[i].bytes[1]);
        return notes;
    }

    // Exposes the pending note-offs of the base class to the test.
    struct Output : pelk::MidiUtils
    {
        const pelk::NoteOffQueue& pending() const { return pendingNoteOffs; }
    };

    juce::Optional<juce::AudioPlayHead::PositionInfo> positionAt (juce::int64 time, std::optional<double> bpm)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (time);
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
}

TEST (NoteOffQueue, KeepsTimeOrderAndInsertionOrderForEqualTimes)
{
    pelk::NoteOffQueue queue;
    queue.insert (offAt (300, 1));
    queue.insert (offAt (100, 2));
    queue.insert (offAt (300, 3));
    queue.insert (offAt (200, 4));
    queue.insert (offAt (100, 5));

    EXPECT_EQ (notesOf (queue), (std::vector<int> { 2, 5, 4, 1, 3 }));

    std::vector<int> due;
    queue.takeDue (300, [&] (const Entry& e) { due.push_back (e.bytes[1]); });
    EXPECT_EQ (due, (std::vector<int> { 2, 5, 4 }));
    EXPECT_EQ (notesOf (queue), (std::vector<int> { 1, 3 }));

    queue.erase (0);
    EXPECT_EQ (notesOf (queue), (std::vector<int> { 3 }));
}

TEST (NoteOffQueue, RefusesEntriesWhenFull)
{
    pelk::NoteOffQueue queue;
    for (int i = 0; i < pelk::NoteOffQueue::capacity; ++i)
        ASSERT_TRUE (queue.insert (offAt (i, i & 0x7F)));

    EXPECT_TRUE (queue.isFull());
    EXPECT_FALSE (queue.insert (offAt (0, 1)));
}

TEST (MidiUtils, PlayNoteSendsTheNoteOnAndSchedulesItsRelease)
{
    struct Case
    {
        const char* name;
        int channel, note, velocity, offset, stepsPerBar, length;
        std::optional<double> bpm;
        juce::uint8 onStatus, offStatus;
        int sentVelocity;
        double offTime;
    };

    const Case cases[] = {
        { "pitched, two steps at 120", 1, 60, 100, 10, 16, 2, 120.0, 0x90, 0x80, 100, 12000 + 1000 + 10 - 5 },
        { "drum hit, a thirty-second", 10, 36, 127, 0, 32, 1, 120.0, 0x99, 0x89, 127, 3000 + 1000 - 5 },
        { "no tempo reads as 120", 1, 60, 90, 0, 16, 1, std::nullopt, 0x90, 0x80, 90, 6000 + 1000 - 5 },
        { "channel above 16, loud velocity", 20, 200, 300, 0, 16, 1, 120.0, 0x9F, 0x8F, 127, 6000 + 1000 - 5 },
        { "channel below 1", 0, 60, 100, 0, 16, 1, 120.0, 0x90, 0x80, 100, 6000 + 1000 - 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Output output;
        juce::MidiBuffer midi;
        output.playNote (c.channel, c.note, c.velocity, positionAt (1000, c.bpm), midi, c.offset, c.stepsPerBar, c.length, 48000.0);

        ASSERT_EQ (midi.getNumEvents(), 1);
        const auto on = *midi.begin();
        EXPECT_EQ (on.samplePosition, c.offset);
        EXPECT_EQ (on.data[0], c.onStatus);
        EXPECT_EQ (on.data[1], c.note & 0x7F);
        EXPECT_EQ (on.data[2], c.sentVelocity);

        ASSERT_EQ (output.pending().size(), 1);
        EXPECT_DOUBLE_EQ (output.pending()[0].time, c.offTime);
        EXPECT_EQ (output.pending()[0].bytes[0], c.offStatus);
        EXPECT_EQ (output.pending()[0].bytes[1], c.note & 0x7F);
    }
}

TEST (MidiUtils, AFullQueueEndsItsEarliestNoteAtOnce)
{
    Output output;
    juce::MidiBuffer midi;
    const auto position = positionAt (0, 120.0);

    for (int i = 0; i < pelk::NoteOffQueue::capacity; ++i)
        output.playNote (1, 60, 100, position, midi, 0, 16, 1 + i % 16, 48000.0);

    midi.clear();
    output.playNote (1, 61, 100, position, midi, 7, 16, 16, 48000.0);

    int noteOffs = 0;
    for (const auto metadata : midi)
        if ((metadata.data[0] & 0xF0) == 0x80)
        {
            ++noteOffs;
            EXPECT_EQ (metadata.samplePosition, 7);
        }

    EXPECT_GE (noteOffs, 1);
    EXPECT_EQ (output.pending().size(), pelk::NoteOffQueue::capacity - noteOffs + 1);
}
