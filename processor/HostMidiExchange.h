#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace pelk
{

/** Exchanges the host's MIDI buffer for an empty one of two buffers reserved here, so that the
    block's input is consumed without copying and its output is written into reserved storage.
    The storage the host brought is kept aside: from the second block on, the host's buffer
    only ever holds one of the two, so neither the input the wrapper writes into it nor the
    output of a burst grows a buffer on the audio thread. */
class HostMidiExchange
{
public:
    /** Room for the longest flush of pending note-offs with a step's notes, and for a block
        of input as large as the LV2 wrapper takes. */
    static constexpr size_t minimumBytes = 16384;

    HostMidiExchange() { reserve (minimumBytes); }

    /** Makes both buffers held here hold at least bytes. Not the audio thread; allocates. */
    void reserve (size_t bytes);

    /** Leaves midi empty, on reserved storage, and keeps what it held as input().
        Audio thread; never allocates. */
    void take (juce::MidiBuffer& midi) noexcept;

    /** The input taken by the last take(). */
    const juce::MidiBuffer& input() const noexcept { return taken; }

private:
    bool isReserved (const juce::MidiBuffer& buffer) const noexcept;

    juce::MidiBuffer taken, spare;
    std::array<const juce::uint8*, 2> reserved {};
};

} // namespace pelk
