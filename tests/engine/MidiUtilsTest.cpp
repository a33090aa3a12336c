/*
 * Checks the scheduling of note-offs: a bounded queue sorted by time, and the note player that
 * writes a note-on into a MIDI buffer and queues the matching release. Release times are timeline
 * positions in samples, while buffer events use offsets within the block. The expected times
 * combine block position, offset and note length, less a lead of 5 samples. Tests look at two
 * outputs after each call, the buffer for what was sent and the pending queue for what is still
 * owed.
 */
#include "MidiUtils.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace
{
    using Entry = pelk::NoteOffQueue::Entry;

    // Builds a release on channel 1 whose note number doubles as a tag, so that a test can tell
    // entries with equal times apart.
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

    // Without a bpm the tempo field stays unset, which is a different input from a tempo of 0; the
    // cases below cover both.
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

    // Sorted by time the tags read 2 and 5 (100), 4 (200), 1 and 3 (300). Within a pair the one
    // inserted first stays in front.
    EXPECT_EQ (notesOf (queue), (std::vector<int> { 2, 5, 4, 1, 3 }));

    std::vector<int> due;
    // The limit is exclusive: the entries at exactly 300 are not due yet and remain queued.
    // Passing the end of a block therefore leaves a release on that boundary to the next block.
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
    // Time 0 would sort near the front, but a full queue refuses the entry instead of pushing out
    // a later one. Making room is left to the caller.
    EXPECT_FALSE (queue.insert (offAt (0, 1)));
}

TEST (MidiUtils, PlayNoteSendsTheNoteOnAndSchedulesItsRelease)
{
    struct Case
    {
        const char* name;
        int channel, note, velocity, offset, stepsPerBar, length;
        std::optional<double> bpm;
        // The low nibble of a status byte is the channel counted from 0, so channel 10 gives 0x99
        // and 0x89, and channel 20 is clamped to 16, giving 0x9F and 0x8F.
        juce::uint8 onStatus, offStatus;
        int sentVelocity;
        double offTime;
    };

    // At 120 bpm and 48 kHz a beat is 24000 samples and a 4/4 bar 96000, so one of 16 steps lasts
    // 6000 and one of 32 lasts 3000. In the first row two steps (12000) plus block start 1000 plus
    // offset 10 less the lead of 5 give 13005.
    const Case cases[] = {
        { "pitched, two steps at 120", 1, 60, 100, 10, 16, 2, 120.0, 0x90, 0x80, 100, 12000 + 1000 + 10 - 5 },
        { "drum hit, a thirty-second", 10, 36, 127, 0, 32, 1, 120.0, 0x99, 0x89, 127, 3000 + 1000 - 5 },
        { "no tempo reads as 120", 1, 60, 90, 0, 16, 1, std::nullopt, 0x90, 0x80, 90, 6000 + 1000 - 5 },
        { "channel above 16, loud velocity", 20, 200, 300, 0, 16, 1, 120.0, 0x9F, 0x8F, 127, 6000 + 1000 - 5 },
        { "channel below 1", 0, 60, 100, 0, 16, 1, 120.0, 0x90, 0x80, 100, 6000 + 1000 - 5 },
        { "velocity 0 still sounds", 1, 60, 0, 0, 16, 1, 120.0, 0x90, 0x80, 1, 6000 + 1000 - 5 },
        { "zero tempo reads as 120", 1, 60, 90, 0, 16, 1, 0.0, 0x90, 0x80, 90, 6000 + 1000 - 5 },
        { "negative tempo reads as 120", 1, 60, 90, 0, 16, 1, -90.0, 0x90, 0x80, 90, 6000 + 1000 - 5 },
        { "infinite tempo reads as 120", 1, 60, 90, 0, 16, 1, std::numeric_limits<double>::infinity(),
          0x90, 0x80, 90, 6000 + 1000 - 5 },
        { "not-a-number tempo reads as 120", 1, 60, 90, 0, 16, 1, std::numeric_limits<double>::quiet_NaN(),
          0x90, 0x80, 90, 6000 + 1000 - 5 },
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
        // The note number is masked, not clamped: 200 goes out as 72. The release must carry the
        // same masked number or it would not end the note.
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

    // Every pitch of eight channels sounding.
    for (int i = 0; i < pelk::NoteOffQueue::capacity; ++i)
        output.playNote (1 + i / 128, i % 128, 100, position, midi, 0, 16, 1 + i % 16, 48000.0);

    // Dropping the note-ons of the filling loop leaves just the events of the next call to
    // inspect.
    midi.clear();
    // Channel 9 has no sounding key yet, so any note-off seen here comes from making room and not
    // from a repeated key.
    output.playNote (9, 61, 100, position, midi, 7, 16, 16, 48000.0);

    int noteOffs = 0;
    for (const auto metadata : midi)
        if ((metadata.data[0] & 0xF0) == 0x80)
        {
            ++noteOffs;
            EXPECT_EQ (metadata.samplePosition, 7);
        }

    // Lengths repeat every 16 notes, so many releases share the earliest time. The test accepts
    // one or more of them ending, and the size check below accounts for however many did.
    EXPECT_GE (noteOffs, 1);
    EXPECT_EQ (output.pending().size(), pelk::NoteOffQueue::capacity - noteOffs + 1);
}

TEST (MidiUtils, NoteOffNeverPrecedesItsNoteOnNorStaysUndue)
{
    // A 2-step note from sample 1000 of a block at timeline sample 96000.
    const struct { const char* name; double sampleRate; double offTime; } cases[] = {
        { "48 kHz", 48000.0, 108995.0 },
        { "no sample rate", 0.0, 97000.0 },
        { "negative sample rate", -48000.0, 97000.0 },
        { "infinite sample rate", std::numeric_limits<double>::infinity(), 97000.0 },
        { "not-a-number sample rate", std::numeric_limits<double>::quiet_NaN(), 97000.0 },
        { "a rate so low the note is shorter than the lead", 1.0, 97000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Output output;
        juce::MidiBuffer midi;
        output.playNote (1, 60, 100, positionAt (96000, 120.0), midi, 1000, 16, 2, c.sampleRate);

        ASSERT_EQ (output.pending().size(), 1);
        EXPECT_DOUBLE_EQ (output.pending()[0].time, c.offTime);
    }

    // Without any position the note counts from sample 0 of the timeline at 120 bpm.
    Output output;
    juce::MidiBuffer midi;
    output.playNote (1, 60, 100, {}, midi, 1000, 16, 2, 48000.0);
    ASSERT_EQ (output.pending().size(), 1);
    EXPECT_DOUBLE_EQ (output.pending()[0].time, 12995.0);
}

TEST (MidiUtils, QueueHoldsEveryPitchOfBothChannelsWithoutEndingAnyNoteEarly)
{
    // A key sounds at most once, so the most that can be pending is every pitch of the
    // pitched voice's and the drum voice's channels.
    constexpr int worstCase = 2 * 128;
    static_assert (worstCase <= pelk::NoteOffQueue::capacity);

    Output output;
    juce::MidiBuffer midi;

    for (int note = 0; note < 128; ++note)
    {
        // The position moves on to 12700, well past 2995 where the first drum hit is due, yet
        // nothing is released: playing a note does not flush overdue entries of other keys.
        output.playNote (1, note, 100, positionAt (note * 100, 120.0), midi, 0, 16, 16, 48000.0);
        output.playNote (10, note, 100, positionAt (note * 100, 120.0), midi, 0, 32, 1, 48000.0);
    }

    EXPECT_EQ (output.pending().size(), worstCase);

    int noteOffs = 0;
    for (const auto metadata : midi)
        noteOffs += (metadata.data[0] & 0xF0) == 0x80 ? 1 : 0;
    EXPECT_EQ (noteOffs, 0) << "no note was ended before its time";

    // Drum releases come 2995 samples after their hit and pitched ones 95995, so the inserts
    // alternate between early and late times and the queue has to sort them.
    for (int i = 1; i < output.pending().size(); ++i)
        EXPECT_LE (output.pending()[i - 1].time, output.pending()[i].time);
}

TEST (MidiUtils, ANoteStillSoundingEndsRightBeforeItsKeyStartsAgain)
{
    // A 4-step note of 60 on channel 1 at sample 0 (note-off due at 23995), then a second note.
    struct Case
    {
        const char* name;
        int channel, note, sampleOffset;
        // The order of the pairs matters: at one sample the note-off must come before the note-on,
        // otherwise the release would cut the note that has just started.
        std::vector<std::pair<int, int>> expected;   // status and sample of the second block's events
        // A repeated key leaves a single entry, the new one. Had the old release stayed queued, it
        // would end the second note early, at 23995 instead of 29995 in the first row.
        std::vector<int> pendingNotes;
    };

    const Case cases[] = {
        { "the same key a step later", 1, 60, 6000, { { 0x80, 6000 }, { 0x90, 6000 } }, { 60 } },
        { "the same key at the same sample", 1, 60, 0, { { 0x80, 0 }, { 0x90, 0 } }, { 60 } },
        { "the same pitch on another channel", 2, 60, 6000, { { 0x91, 6000 } }, { 60, 60 } },
        { "another pitch", 1, 62, 6000, { { 0x90, 6000 } }, { 60, 62 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Output output;
        juce::MidiBuffer midi;
        output.playNote (1, 60, 100, positionAt (0, 120.0), midi, 0, 16, 4, 48000.0);

        midi.clear();
        output.playNote (c.channel, c.note, 100, positionAt (0, 120.0), midi, c.sampleOffset, 16, 4, 48000.0);

        std::vector<std::pair<int, int>> events;
        for (const auto metadata : midi)
            events.emplace_back (metadata.data[0], metadata.samplePosition);

        EXPECT_EQ (events, c.expected);
        EXPECT_EQ (notesOf (output.pending()), c.pendingNotes) << "one note-off per sounding key";
    }
}
