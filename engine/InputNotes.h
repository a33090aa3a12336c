#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pelk
{

/** One note event of a step's input. */
struct InputNote
{
    uint8_t on = 0;      // 1 for a note-on with velocity above 0
    int note = 0;
    int velocity = 0;    // the message's third byte, also for note-offs
};

/** The note events of one step: a fixed list of 32; further events are left out.
    Audio thread; never allocates. */
class InputNoteList
{
public:
    static constexpr int capacity = 32;

    bool add (const InputNote& note) noexcept
    {
        if (count >= capacity)
            return false;

        notes[(size_t) count++] = note;
        return true;
    }

    void clear() noexcept { count = 0; }
    int size() const noexcept { return count; }
    const InputNote& operator[] (int index) const noexcept { return notes[(size_t) index]; }
    const InputNote* begin() const noexcept { return notes.data(); }
    const InputNote* end() const noexcept { return notes.data() + count; }

private:
    std::array<InputNote, capacity> notes {};
    int count = 0;
};

/** General MIDI drum note to drum input lane (0 "bd", 1 "sd", 2 "ch", 3 "oh", 4 "pc1", 5 "pc2");
    notes below 35 and above 82 have no lane. */
std::optional<int> drumNoteLane (int note) noexcept;

/** A note or controller message from the host, checked before anything indexes with it. */
struct ChannelMessage
{
    enum class Kind { noteOn, noteOff, controller };

    Kind kind;
    int channel;   // 1..16
    int data1;     // note or controller number, 0..127
    int data2;     // velocity or controller value, 0..127

    /** A note-on with velocity 0 counts as a note-off. */
    bool isNoteOn() const noexcept { return kind == Kind::noteOn && data2 > 0; }
    bool isNoteOff() const noexcept { return kind == Kind::noteOff || (kind == Kind::noteOn && data2 == 0); }
    bool isNote() const noexcept { return kind != Kind::controller; }

    /** Reads a note-on, note-off or controller message. Anything else, a message shorter
        than its status needs, or a data byte of 0x80 or above gives nothing. */
    static std::optional<ChannelMessage> parse (const uint8_t* data, int size) noexcept;
};

} // namespace pelk
