/*
 * Checks raw MIDI input and turns it into small plain values: a drum note number becomes an input
 * lane, and three bytes become a kind, a channel and two data values. Both functions answer input
 * they can't use with an empty optional, and neither keeps state.
 */
#include "InputNotes.h"

namespace pelk
{

std::optional<int> drumNoteLane (int note) noexcept
{
    // Indexed by note - 35, for notes 35..82.
    static constexpr int8_t lanes[] = {
        0, 0,                                         // 35, 36
        1, 1, 1, 1,                                   // 37-40
        4, 2, 4, 2, 4, 3, 4, 4,                       // 41-48
        5, 4, 5, 5, 5, 2, 5, 5, 5, 4, 5, 4,           // 49-60
        4, 4, 4, 4, 4, 4, 4, 4,                       // 61-68
        2, 2,                                         // 69, 70
        4, 4, 4, 4, 4, 4, 4, 4, 4,                    // 71-79
        2, 2, 2                                       // 80-82
    };
    static_assert (sizeof (lanes) == 48);

    if (note < 35 || note > 82)
        return std::nullopt;

    // Note 42 reads lanes[7], which is lane 2.
    return lanes[note - 35];
}

std::optional<ChannelMessage> ChannelMessage::parse (const uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 3)
        return std::nullopt;

    const auto status = data[0];
    const auto type = status & 0xF0;

    if (type != 0x80 && type != 0x90 && type != 0xB0)
        return std::nullopt;

    if ((data[1] & 0x80) != 0 || (data[2] & 0x80) != 0)
        return std::nullopt;

    const auto kind = type == 0x90 ? Kind::noteOn : type == 0x80 ? Kind::noteOff : Kind::controller;
    // The low nibble counts channels from 0, so status 0x99 gives a note-on for channel 10.
    return ChannelMessage { kind, (status & 0x0F) + 1, data[1], data[2] };
}

} // namespace pelk
