#include "HostMidiExchange.h"

#include "MidiUtils.h"
#include "Phrase.h"

#include <gtest/gtest.h>

TEST (HostMidiExchange, TheHostsBufferHoldsOnlyReservedStorageFromTheSecondBlockOn)
{
    pelk::HostMidiExchange exchange;

    // A wrapper's own buffer, reserved as small as the VST3 wrapper reserves it.
    juce::MidiBuffer wrapper;
    wrapper.ensureSize (2048);
    const auto* wrappersStorage = wrapper.data.getRawDataPointer();

    // The most one block can send: every pending note-off at once, then a step's notes and the
    // ends of the notes it cuts.
    const int mostOutput = pelk::NoteOffQueue::capacity + 4 * pelk::Phrase::maxNotes;

    for (int block = 0; block < 6; ++block)
    {
        SCOPED_TRACE (block);

        // The wrapper writes the block's input into whatever storage it holds now.
        for (int note = 60; note < 63; ++note)
            wrapper.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), note - 60);

        exchange.take (wrapper);
        EXPECT_EQ (exchange.input().getNumEvents(), 3);
        EXPECT_TRUE (wrapper.isEmpty());
        EXPECT_NE (wrapper.data.getRawDataPointer(), wrappersStorage);

        const auto* storage = wrapper.data.getRawDataPointer();
        for (int i = 0; i < mostOutput; ++i)
            wrapper.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        EXPECT_EQ (wrapper.data.getRawDataPointer(), storage) << "the output fits without growing it";
        wrapper.clear();   // sent to the host
    }
}

TEST (HostMidiExchange, ALargerReserveStillFillsTheHostsBufferFromReservedStorage)
{
    pelk::HostMidiExchange exchange;
    juce::MidiBuffer wrapper;

    exchange.take (wrapper);
    exchange.take (wrapper);
    exchange.reserve (pelk::HostMidiExchange::minimumBytes * 4);   // a longer block after preparation

    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE (block);
        exchange.take (wrapper);

        const auto* storage = wrapper.data.getRawDataPointer();
        for (int i = 0; i < 3 * (int) pelk::HostMidiExchange::minimumBytes / 9; ++i)
            wrapper.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        EXPECT_EQ (wrapper.data.getRawDataPointer(), storage);
        wrapper.clear();
    }
}
