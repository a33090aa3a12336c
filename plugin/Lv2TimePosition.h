#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelk::lv2
{

/** Gives the time:Position objects of a host's input what JUCE's LV2 client needs of them.

    JUCE reads the musical position only from time:beat, which hosts such as Ardour leave
    out; they send time:bar, time:barBeat and time:beatsPerBar instead. An object that has
    those three (numbers, finite, beatsPerBar above 0) but no time:beat gets time:beat =
    bar × beatsPerBar + barBeat, as an atom:Double, added at its end. Everything else of the
    sequence is copied as it stands.

    The host's sequence is untrusted: an event or a property that reaches past its container
    leaves the whole sequence as the host sent it. */
class PositionCompleter
{
public:
    /** Maps its URIDs and reserves room for a completed sequence of capacityBytes (the
        atom header included). Instantiation; allocates. */
    PositionCompleter (const LV2_URID_Map& map, size_t capacityBytes);

    /** The sequence to hand on: input itself when no object needs completing, when the
        completed copy would not fit or when the sequence is malformed; else the completed
        copy, which lives until the next call. The host's buffer may be aligned to 4 bytes
        only. Audio thread; never allocates. */
    const LV2_Atom_Sequence* complete (const LV2_Atom_Sequence* input) noexcept;

private:
    struct Urids
    {
        LV2_URID sequence, object, blank, intType, longType, floatType, doubleType;
        LV2_URID position, bar, barBeat, beatsPerBar, beat;
    };

    struct Completion
    {
        bool needed = false;
        double beat = 0.0;
    };

    Completion completionOf (const uint8_t* eventBody, uint32_t bodySize, uint32_t bodyType) const noexcept;

    const Urids urids;
    std::vector<uint64_t> storage;   // 8-byte aligned, as atoms are
};

} // namespace pelk::lv2
