/*
 * Checks how raw MIDI input becomes notes: the mapping of drum note numbers to lanes, the parsing
 * of short channel messages and the fixed-size list of incoming notes. The first two run as tables
 * of cases, where a scoped trace names the failing row. The parser gets a pointer and a length, so
 * truncated messages are tested as plain short vectors.
 */
#include "InputNotes.h"

#include <gtest/gtest.h>

using pelk::ChannelMessage;

TEST (DrumNoteLane, FollowsTheGeneralMidiTable)
{
    // The pairs sit at the edges of the mapping: 35 is the lowest note with a lane and 34 has
    // none, 82 is the highest and 83 has none.
    const std::pair<int, std::optional<int>> cases[] = {
        { 34, std::nullopt }, { 35, 0 }, { 36, 0 }, { 37, 1 }, { 40, 1 }, { 41, 4 }, { 42, 2 }, { 44, 2 },
        { 46, 3 }, { 49, 5 }, { 50, 4 }, { 54, 2 }, { 57, 5 }, { 58, 4 }, { 59, 5 }, { 60, 4 }, { 68, 4 },
        { 69, 2 }, { 70, 2 }, { 71, 4 }, { 79, 4 }, { 80, 2 }, { 82, 2 }, { 83, std::nullopt }, { -1, std::nullopt },
    };

    for (const auto& [note, lane] : cases)
    {
        SCOPED_TRACE (note);
        EXPECT_EQ (pelk::drumNoteLane (note), lane);
    }
}

TEST (ChannelMessage, ReadsOnlyWellFormedNotesAndControllers)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };

    const Case cases[] = {
        { "note-on", { 0x90, 60, 100 }, true },
        { "note-off", { 0x8F, 127, 0 }, true },
        { "controller", { 0xB3, 17, 1 }, true },
        { "note number with the top bit", { 0x90, 0x80, 100 }, false },
        { "velocity with the top bit", { 0x90, 60, 0xFF }, false },
        { "controller value with the top bit", { 0xB0, 20, 0x80 }, false },
        { "too short", { 0x90, 60 }, false },
        { "status only", { 0x90 }, false },
        { "nothing", {}, false },
        { "pitch bend", { 0xE0, 0, 64 }, false },
        { "program change", { 0xC0, 5 }, false },
        { "system exclusive", { 0xF0, 0x7E, 0x7F, 0xF7 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ChannelMessage::parse (c.bytes.data(), (int) c.bytes.size()).has_value(), c.accepted);
    }
}

TEST (ChannelMessage, NoteOnWithVelocityZeroIsARelease)
{
    // Status 0x95 holds channel nibble 5, and channels are reported from 1, hence 6 below.
    const uint8_t silentOn[] = { 0x95, 64, 0 };
    const auto message = ChannelMessage::parse (silentOn, 3);
    ASSERT_TRUE (message.has_value());
    EXPECT_FALSE (message->isNoteOn());
    EXPECT_TRUE (message->isNoteOff());
    EXPECT_EQ (message->channel, 6);
    EXPECT_EQ (message->data1, 64);
}

TEST (InputNoteList, DropsEventsPastThirtyTwo)
{
    pelk::InputNoteList list;

    // Adds 0 to 31 succeed and 32 to 39 return false, so the first 32 notes stay and the last one
    // held is note 31.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (list.add ({ 1, i, 100 }), i < 32);

    EXPECT_EQ (list.size(), 32);
    EXPECT_EQ (list[31].note, 31);
}
