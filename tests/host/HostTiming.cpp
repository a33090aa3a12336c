/*
 * Runs a simulated host transport against a plug-in instance and turns its MIDI output into note
 * events on one timeline. A Player takes a block from the Transport, has the instance process it,
 * keeps the notes at absolute samples, then advances the transport. The collected events go to
 * checkKeys and noteOnsOf, which expect them in time order, so a player should be stopped before
 * its keys are checked.
 */
#include "HostTiming.h"

#include "ModelWriter.h"
#include "StepModels.h"

#include <cmath>
#include <map>
#include <utility>

namespace pelk::host
{

const TestBundles& everyStepBundles()
{
    // Built on the first call and shared by later ones.
    static const TestBundles bundles ({ { "drums_drums.bin", modelfile::writeVersion1 (test::drumInputTrie (63)) },
                                        { "kit_general.bin", modelfile::writeDrumKit (test::drumKitTrie ({ { 1.0f, 0x3 } }), false) } });
    return bundles;
}

const TestBundles& melodyBundles()
{
    static const TestBundles bundles ({ { "drums_melody.bin", modelfile::writeVersion1 (test::drumInputTrie (63)) },
                                        { "kit_general.bin", modelfile::writeDrumKit (test::drumKitTrie(), false) } });
    return bundles;
}

std::unique_ptr<HostedFormat> load (Format format, const TestBundles& bundles)
{
    return format == Format::vst3 ? loadVst3 (bundles.vst3Binary(), false) : loadLv2 (bundles.lv2Bundle(), false);
}

KeyCheck checkKeys (const std::vector<PlayedEvent>& events)
{
    KeyCheck check;
    std::map<std::pair<int, int>, long long> sounding;   // key -> sample its note started

    for (const auto& event : events)
    {
        const std::pair key { event.status & 0x0F, (int) event.pitch };

        if (event.isNoteOn())
        {
            ++check.noteOns;
            // A failed emplace keeps the earlier start: note-ons at 0 and 100 with one note-off at
            // 150 give one overlap and a length of 150.
            if (! sounding.emplace (key, event.sample).second)
                ++check.overlaps;

            continue;
        }

        const auto found = sounding.find (key);
        if (found == sounding.end())
        {
            ++check.strayNoteOffs;
            continue;
        }

        const auto length = event.sample - found->second;
        check.shortestNote = check.shortestNote < 0 ? length : std::min (check.shortestNote, length);
        sounding.erase (found);
    }

    check.stillSounding = (int) sounding.size();
    return check;
}

Block Transport::block (int numSamples, bool playing) const
{
    Block block;
    block.position = time;
    block.numSamples = numSamples;
    block.playing = playing;
    block.bpm = bpm;
    block.lv2Position = lv2Position;

    // Only the reported position is rounded, so the error never builds up in quarters: 0.1001 at
    // 1920 ticks, rounded down, gives 192 / 1920 = 0.1. A nonzero ticksPerQuarter needs round set.
    if (musical)
        block.quarters = ticksPerQuarter > 0.0 ? round (quarters * ticksPerQuarter) / ticksPerQuarter : quarters;

    return block;
}

void Transport::advance (int numSamples)
{
    time += numSamples;
    // Uses the tempo of the block just passed, so it must come before bpm is updated.
    quarters += numSamples / samplesPerQuarter();

    if (tempoAt)
        bpm = tempoAt (quarters);
}

// The two arguments are taken as given; keeping them consistent is up to the caller.
void Transport::locate (double quarterNotes, long long timeInSamples)
{
    quarters = quarterNotes;
    time = timeInSamples;

    if (tempoAt)
        bpm = tempoAt (quarters);
}

void Player::play (Transport& transport, int numSamples, const std::vector<MidiEvent>& input)
{
    auto block = transport.block (numSamples);
    block.input = input;
    keep (block.position, instance.process (block));
    transport.advance (numSamples);
}

void Player::stop (const Transport& transport)
{
    keep (transport.time, instance.process (transport.block (64, false)));
}

void Player::keep (long long blockStart, const std::vector<MidiEvent>& output)
{
    // The mask accepts 0x8n and 0x9n alone. A note-on of velocity 0 is stored as a note-off, so
    // 0x99 becomes 0x89.
    for (const auto& event : output)
        if ((event.bytes[0] & 0xE0) == 0x80)   // note-ons and note-offs
            events.push_back ({ blockStart + event.sample,
                                (uint8_t) ((event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] == 0 ? 0x80 | (event.bytes[0] & 0x0F)
                                                                                                  : event.bytes[0]),
                                event.bytes[1] });
}

// Channels count from 1 here but from 0 in the status byte: channel 10 matches 0x99.
std::vector<long long> noteOnsOf (const std::vector<PlayedEvent>& events, int channel, int pitch)
{
    std::vector<long long> samples;
    for (const auto& event : events)
        if (event.isNoteOn() && (event.status & 0x0F) == channel - 1 && event.pitch == pitch)
            samples.push_back (event.sample);
    return samples;
}

} // namespace pelk::host
