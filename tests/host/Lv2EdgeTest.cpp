// The plug-in's own layer at the LV2 entry points, on its own: time:Position objects given
// time:beat, and the screen of state strings.
#include "Lv2StateString.h"
#include "Lv2TimePosition.h"
#include "UridMap.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using pelk::host::UridMap;

    /** What a position object holds. */
    struct Position
    {
        // Each field is optional so that a case can leave a property out of the object altogether,
        // which is not the same as sending it with value 0.
        std::optional<int64_t> bar;
        std::optional<float> barBeat, beatsPerBar;
        std::optional<double> beat;
    };

    /** Forges sequences of position objects with MIDI events around them. */
    class Sequences
    {
    public:
        // The forge takes its atom type ids from this map. The completer is given the same map, so
        // that both mean the same ids.
        Sequences() { lv2_atom_forge_init (&forge, &urids.feature); }

        /** A sequence in buffer: a note-on, each position, a note-off. */
        const LV2_Atom_Sequence* make (std::vector<uint64_t>& buffer, const std::vector<Position>& positions)
        {
            // Setting the buffer starts the forge again at its beginning. A later call with the
            // same buffer overwrites the earlier sequence, and with it any change a test made to
            // it.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * sizeof (uint64_t));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            midi (0, 0x90);

            for (const auto& p : positions)
            {
                LV2_Atom_Forge_Frame object;
                // All positions share frame 5, between the note-on at 0 and the note-off at 9, so
                // the event times never go backwards.
                lv2_atom_forge_frame_time (&forge, 5);

                lv2_atom_forge_object (&forge, &object, 0, map (LV2_TIME__Position));

                // time:frame is written unconditionally, so the object holds a property even when
                // all the optional ones are left out.
                lv2_atom_forge_key (&forge, map (LV2_TIME__frame));
                lv2_atom_forge_long (&forge, 48000);

                if (p.bar) { lv2_atom_forge_key (&forge, map (LV2_TIME__bar)); lv2_atom_forge_long (&forge, *p.bar); }
                if (p.barBeat) { lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat)); lv2_atom_forge_float (&forge, *p.barBeat); }
                if (p.beatsPerBar) { lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar)); lv2_atom_forge_float (&forge, *p.beatsPerBar); }
                // time:beat comes last when present. Without it, a given time:beatsPerBar is the
                // object's last property, which the test of malformed input relies on.
                if (p.beat) { lv2_atom_forge_key (&forge, map (LV2_TIME__beat)); lv2_atom_forge_double (&forge, *p.beat); }

                lv2_atom_forge_pop (&forge, &object);
            }

            midi (9, 0x80);
            lv2_atom_forge_pop (&forge, &sequence);
            return reinterpret_cast<const LV2_Atom_Sequence*> (buffer.data());
        }

        /** Each event's time:beat, or none; and the MIDI status bytes, in order. */
        std::pair<std::vector<std::optional<double>>, std::vector<int>> read (const LV2_Atom_Sequence* sequence)
        {
            std::vector<std::optional<double>> beats;
            std::vector<int> midiStatus;

            LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
            {
                if (event->body.type == map (LV2_MIDI__MidiEvent))
                {
                    // The MIDI bytes follow the event header directly, so the first byte after it
                    // is the status.
                    midiStatus.push_back (reinterpret_cast<const uint8_t*> (event + 1)[0]);
                    continue;
                }

                const LV2_Atom* beat = nullptr;
                // Whatever is not MIDI is read as an object, which holds for what make writes. The
                // pointer stays null when the key is absent, and the 0 ends the argument list.
                lv2_atom_object_get (reinterpret_cast<const LV2_Atom_Object*> (&event->body), map (LV2_TIME__beat), &beat, 0);
                beats.push_back (beat != nullptr && beat->type == map (LV2_ATOM__Double)
                                     ? std::optional<double> (reinterpret_cast<const LV2_Atom_Double*> (beat)->body)
                                     : std::nullopt);
            }

            return { beats, midiStatus };
        }

        LV2_URID map (const char* uri) { return urids.map (uri); }

        // Public because the tests build their completers on it: ids from another map would not
        // match those in the forged atoms.
        UridMap urids;

    private:
        void midi (int64_t frame, uint8_t status)
        {
            // Note 60 at velocity 100. The atom's size is 3, and lv2_atom_forge_write pads the
            // body to 8 bytes so that the next event starts aligned.
            const uint8_t bytes[] = { status, 60, 100 };
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_atom (&forge, 3, urids.map (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, bytes, 3);
        }

        LV2_Atom_Forge forge {};
    };
}

TEST (Lv2PositionCompleter, GivesTimeBeatToPositionsThatLackIt)
{
    struct Case
    {
        const char* name;
        std::vector<Position> positions;
        std::vector<std::optional<double>> beats;   // after completion
    };

    // The beat expected is bar * beatsPerBar + barBeat: 12 * 4 + 2.25 = 50.25, and in 3/4 2 * 3 +
    // 1.5 = 7.5. If one of the three is absent, or beatsPerBar is 0, no beat is expected, and a
    // position that cannot be completed must not keep the next one from its own.
    const Case cases[] = {
        { "bar, bar beat and beats per bar", { { 12, 2.25f, 4.0f, {} } }, { 50.25 } },
        { "a 3/4 bar", { { 2, 1.5f, 3.0f, {} } }, { 7.5 } },
        { "two positions in one block", { { 0, 0.0f, 4.0f, {} }, { 1, 3.0f, 4.0f, {} } }, { 0.0, 7.0 } },
        { "the host's own beat stays", { { 12, 2.25f, 4.0f, 49.0 } }, { 49.0 } },
        { "no bar beat", { { 12, {}, 4.0f, {} } }, { std::nullopt } },
        { "no beats per bar", { { 12, 2.25f, {}, {} } }, { std::nullopt } },
        { "beats per bar 0", { { 12, 2.25f, 0.0f, {} } }, { std::nullopt } },
        { "one of two completed", { { 12, 2.25f, {}, {} }, { 1, 1.0f, 4.0f, {} } }, { std::nullopt, 5.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sequences sequences;
        pelk::lv2::PositionCompleter completer (sequences.urids.feature, 4096);
        std::vector<uint64_t> buffer (256);

        const auto* input = sequences.make (buffer, c.positions);
        // Kept before the call, since input points into the buffer and would show a change made in
        // place.
        const auto inputSize = input->atom.size;
        const auto* output = completer.complete (input);

        const auto [beats, midi] = sequences.read (output);
        EXPECT_EQ (beats, c.beats);
        EXPECT_EQ (midi, (std::vector<int> { 0x90, 0x80 })) << "the other events stay, in order";
        EXPECT_EQ (input->atom.size, inputSize) << "the host's sequence is not changed";
    }
}

// Where the same pointer is expected back, the completer must hand on the host's sequence itself
// and not a copy.
TEST (Lv2PositionCompleter, LeavesTheHostsSequenceWhenItCannot)
{
    Sequences sequences;
    std::vector<uint64_t> buffer (256);
    const std::vector<Position> lacking { { 12, 2.25f, 4.0f, {} } };

    // No room for the completed copy.
    pelk::lv2::PositionCompleter small (sequences.urids.feature, 64);
    // This sequence already takes 184 bytes before any time:beat is added: 16 for its header, 24
    // for each MIDI event and 120 for the position.
    const auto* input = sequences.make (buffer, lacking);
    EXPECT_EQ (small.complete (input), input);

    pelk::lv2::PositionCompleter completer (sequences.urids.feature, 4096);
    EXPECT_EQ (completer.complete (nullptr), nullptr);

    // An event that reaches past the sequence's end.
    input = sequences.make (buffer, lacking);
    auto* malformed = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
    // The note-off takes 24 bytes: time stamp, atom header and padded body, 8 each. With 8 fewer
    // the sequence ends right after the atom header, so the three MIDI bytes lie outside it.
    malformed->atom.size -= 8;
    EXPECT_EQ (completer.complete (malformed), malformed);

    // A property that reaches past its object's end: the object is not completed.
    input = sequences.make (buffer, lacking);
    // The first event is the note-on, so the one after it is the position.
    auto* position = reinterpret_cast<LV2_Atom_Object*> (&lv2_atom_sequence_next (lv2_atom_sequence_begin (&input->body))->body);
    LV2_Atom_Property_Body* last = nullptr;
    LV2_ATOM_OBJECT_FOREACH (position, property)
        last = property;
    // The last property is beatsPerBar, a float of 4 bytes. A size of 1000 passes the object's end
    // but stays inside the 2048 bytes of the buffer, so the test itself touches no foreign memory.
    last->value.size = 1000;
    // Only the beats are compared, so the completer may return either a copy or the host's
    // sequence here.
    EXPECT_EQ (sequences.read (completer.complete (input)).first, (std::vector<std::optional<double>> { std::nullopt }));

    // Not a sequence at all.
    input = sequences.make (buffer, lacking);
    // Only the type changes; the content is still a well-formed sequence, so the type alone must
    // decide.
    reinterpret_cast<LV2_Atom*> (buffer.data())->type = sequences.map (LV2_ATOM__Chunk);
    EXPECT_EQ (completer.complete (input), input);
}

TEST (Lv2PositionCompleter, ReadsAHostBufferAlignedToFourBytes)
{
    Sequences sequences;
    // One element more than the source, to leave room for the shift by 4 bytes.
    std::vector<uint64_t> aligned (256), shifted (257);
    const auto* made = sequences.make (aligned, { { 3, 1.0f, 4.0f, {} } });

    auto* atFour = reinterpret_cast<uint8_t*> (shifted.data()) + 4;
    // atom.size does not count the atom's own header, hence the added sizeof.
    std::memcpy (atFour, made, sizeof (LV2_Atom) + made->atom.size);

    pelk::lv2::PositionCompleter completer (sequences.urids.feature, 4096);
    const auto [beats, midi] = sequences.read (completer.complete (reinterpret_cast<const LV2_Atom_Sequence*> (atFour)));
    // 3 * 4 + 1 = 13.
    EXPECT_EQ (beats, (std::vector<std::optional<double>> { 13.0 }));
}

TEST (Lv2StateString, OnlyWhatTheClientWritesPasses)
{
    constexpr size_t maxBytes = 1000;
    const std::string body24 = "ABCDEFGHIJKLMNOPQRSTUVWX";   // 18 bytes

    // The text is a byte count, a dot and letters of 6 bits each, as many as the count needs,
    // rounded up: 18 bytes are 144 bits or 24 letters, 1000 bytes need 1334 and 1001 need 1335.
    // One letter too few or too many fails, as does a count that is zero, signed, padded or out of
    // range.
    const struct { std::string text; bool passes; } cases[] = {
        { "18." + body24, true },
        { "1.AB", true },
        { "2.A.+", true },                     // '.' and '+' are letters of the client's alphabet
        { "1000." + std::string (1334, 'z'), true },
        { "1001." + std::string (1335, 'z'), false },   // more than the plug-in takes
        { "-1.", false }, { "-2147483648.", false }, { "4294967295.", false }, { "99999999999999999999.", false },
        { "", false }, { ".", false }, { "18", false }, { "0.", false }, { "018." + body24, false }, { "+18." + body24, false },
        { " 18." + body24, false }, { "18." + body24.substr (1), false }, { "18." + body24 + "A", false },
        { "18." + body24.substr (0, 23) + "=", false }, { "18." + body24.substr (0, 23) + "/", false },
    };

    for (const auto& c : cases)
    {
        // Cut to 30 characters, as the longest cases run to over 1300.
        SCOPED_TRACE (c.text.substr (0, 30));
        EXPECT_EQ (pelk::lv2::isDecodableStateString (c.text.data(), c.text.size(), maxBytes), c.passes);

        // As hosts hand it back: with its NUL, and whatever follows the NUL does not count.
        auto stored = c.text + std::string ("\0garbage", 8);
        // The size passed covers the NUL and the 7 characters after it, so the check has to stop
        // at the NUL by itself. The literal's length of 8 is explicit because a plain C string
        // would end at that NUL.
        EXPECT_EQ (pelk::lv2::isDecodableStateString (stored.data(), stored.size(), maxBytes), c.passes);
    }

    EXPECT_FALSE (pelk::lv2::isDecodableStateString (nullptr, 0, maxBytes));
}
