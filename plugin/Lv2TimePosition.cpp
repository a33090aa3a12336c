/*
 * Rewrites an atom sequence so that position objects lacking a beat gain one computed from bar,
 * bar beat and beats per bar. complete walks the events twice with the same walker: the first pass
 * measures the result and checks the bounds, the second writes it into storage, which was sized at
 * construction. completionOf judges each event in both passes; as the input does not change
 * between them, both reach the same verdict and the measured size matches what is written. Until
 * the first pass has succeeded nothing is written, so the input can still be returned.
 */
#include "Lv2TimePosition.h"

#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace pelk::lv2
{

namespace
{
    // Rounds up to the next multiple of 8: 13 gives 20 & ~7 = 16, and 16 stays 16. The 64-bit type
    // keeps a size near UINT32_MAX from wrapping to a small one.
    constexpr uint64_t padded (uint64_t size) noexcept
    {
        return (size + 7u) & ~(uint64_t) 7u;
    }

    // Copies the bytes out because a cast pointer would need Value's own alignment, which the
    // input may not have. It checks no bounds: the caller must know that sizeof (Value) bytes lie
    // there.
    template <typename Value>
    Value read (const uint8_t* at) noexcept
    {
        Value value;
        std::memcpy (&value, at, sizeof (value));
        return value;
    }

    // The property appended to a completed object: its key, no context, and an atom:Double.
    constexpr uint32_t beatPropertySize = (uint32_t) (sizeof (LV2_Atom_Property_Body) + sizeof (double));

    LV2_URID map (const LV2_URID_Map& map, const char* uri)
    {
        return map.map (map.handle, uri);
    }
}

// The URIDs are listed in the order of Urids' members; all share one type, so a swapped pair would
// still compile. The capacity rounds up to whole 8-byte words: 20 bytes give 3 words.
PositionCompleter::PositionCompleter (const LV2_URID_Map& uridMap, size_t capacityBytes)
    : urids { map (uridMap, LV2_ATOM__Sequence), map (uridMap, LV2_ATOM__Object), map (uridMap, LV2_ATOM__Blank),
              map (uridMap, LV2_ATOM__Int), map (uridMap, LV2_ATOM__Long), map (uridMap, LV2_ATOM__Float),
              map (uridMap, LV2_ATOM__Double), map (uridMap, LV2_TIME__Position), map (uridMap, LV2_TIME__bar),
              map (uridMap, LV2_TIME__barBeat), map (uridMap, LV2_TIME__beatsPerBar), map (uridMap, LV2_TIME__beat) },
      storage ((capacityBytes + 7) / 8)
{
}

// Walks the object's properties once, collecting the three inputs, and returns needed = false as
// soon as the object is of another type, already has a beat or breaks its bounds.
PositionCompleter::Completion PositionCompleter::completionOf (const uint8_t* body, uint32_t size, uint32_t type) const noexcept
{
    if ((type != urids.object && type != urids.blank) || size < sizeof (LV2_Atom_Object_Body)
        || read<LV2_Atom_Object_Body> (body).otype != urids.position)
        return {};

    const auto number = [this] (const LV2_Atom& atom, const uint8_t* value) -> std::optional<double>
    {
        if (atom.type == urids.intType && atom.size >= sizeof (int32_t))    return read<int32_t> (value);
        if (atom.type == urids.longType && atom.size >= sizeof (int64_t))   return (double) read<int64_t> (value);
        if (atom.type == urids.floatType && atom.size >= sizeof (float))    return read<float> (value);
        if (atom.type == urids.doubleType && atom.size >= sizeof (double))  return read<double> (value);
        return std::nullopt;
    };

    std::optional<double> bar, barBeat, beatsPerBar;

    // Goes on only while a whole property header fits, so the read below stays inside the body.
    for (uint64_t offset = sizeof (LV2_Atom_Object_Body); offset + sizeof (LV2_Atom_Property_Body) <= size;)
    {
        const auto property = read<LV2_Atom_Property_Body> (body + offset);
        const uint64_t end = offset + sizeof (LV2_Atom_Property_Body) + property.value.size;

        if (end > size)
            return {};

        const auto* value = body + offset + sizeof (LV2_Atom_Property_Body);

        if (property.key == urids.beat)
            return {};   // the host gave it: nothing to complete

        // When a key occurs twice the later one counts, even if it is not a number and so empties
        // the value.
        if (property.key == urids.bar)
            bar = number (property.value, value);
        else if (property.key == urids.barBeat)
            barBeat = number (property.value, value);
        else if (property.key == urids.beatsPerBar)
            beatsPerBar = number (property.value, value);

        // The next property starts on a multiple of 8: a first float property ends at 8 + 16 + 4 =
        // 28, so the next is at 32. After the last one this may pass size, which ends the loop.
        offset = padded (end);
    }

    // Written as a negated comparison so that a NaN beatsPerBar is refused too.
    if (! bar.has_value() || ! barBeat.has_value() || ! beatsPerBar.has_value() || ! (*beatsPerBar > 0.0))
        return {};

    // Bar 2 of 4 beats with barBeat 1.5 gives 9.5. The finite test covers NaN or infinite inputs
    // as well as an overflowing product.
    const double beat = *bar * *beatsPerBar + *barBeat;
    return { std::isfinite (beat), beat };
}

const LV2_Atom_Sequence* PositionCompleter::complete (const LV2_Atom_Sequence* input) noexcept
{
    if (input == nullptr)
        return input;

    const auto* in = reinterpret_cast<const uint8_t*> (input);
    const auto header = read<LV2_Atom> (in);

    if (header.type != urids.sequence || header.size < sizeof (LV2_Atom_Sequence_Body))
        return input;

    // An atom's size leaves out its own header, while the offsets here count from the header's
    // first byte.
    const uint64_t end = sizeof (LV2_Atom) + (uint64_t) header.size;

    // Calls fn (offset, event, completion) for each event, in order; false when an event
    // reaches past the sequence.
    const auto forEachEvent = [&] (auto&& fn)
    {
        for (uint64_t offset = sizeof (LV2_Atom_Sequence); offset < end;)
        {
            if (offset + sizeof (LV2_Atom_Event) > end)
                return false;

            const auto event = read<LV2_Atom_Event> (in + offset);
            const uint64_t eventEnd = offset + sizeof (LV2_Atom_Event) + event.body.size;

            if (eventEnd > end)
                return false;

            fn (offset, event, completionOf (in + offset + sizeof (LV2_Atom_Event), event.body.size, event.body.type));
            offset = padded (eventEnd);
        }

        return true;
    };

    // The first pass sizes the copy and checks the sequence's shape.
    uint64_t completedSize = sizeof (LV2_Atom_Sequence);
    bool anyCompletion = false;

    const bool wellFormed = forEachEvent ([&] (uint64_t, const LV2_Atom_Event& event, const Completion& completion)
    {
        anyCompletion = anyCompletion || completion.needed;
        // A position body of 76 bytes takes 16 + 80 + 24 = 120 bytes: event header, padded body
        // and the added property.
        completedSize += sizeof (LV2_Atom_Event) + padded (event.body.size) + (completion.needed ? beatPropertySize : 0);
    });

    // The second limit is there because the copy's size must fit the atom's 32-bit size field.
    if (! wellFormed || ! anyCompletion || completedSize > storage.size() * sizeof (uint64_t)
        || completedSize - sizeof (LV2_Atom) > UINT32_MAX)
        return input;

    // The copy: each event as it came, padded; a completed one with time:beat after its last property.
    auto* out = reinterpret_cast<uint8_t*> (storage.data());
    // Zeroed first, so the padding between events and properties holds no bytes of an earlier
    // call.
    std::memset (out, 0, (size_t) completedSize);
    std::memcpy (out, in, sizeof (LV2_Atom_Sequence));
    uint64_t written = sizeof (LV2_Atom_Sequence);

    // The event is taken by value: its size may grow below, while the input's header stays
    // untouched.
    forEachEvent ([&] (uint64_t offset, LV2_Atom_Event event, const Completion& completion)
    {
        auto* eventOut = out + written;
        std::memcpy (eventOut + sizeof (LV2_Atom_Event), in + offset + sizeof (LV2_Atom_Event), event.body.size);

        if (completion.needed)
        {
            LV2_Atom_Property_Body property {};
            property.key = urids.beat;
            property.value = { (uint32_t) sizeof (double), urids.doubleType };

            auto* propertyOut = eventOut + sizeof (LV2_Atom_Event) + padded (event.body.size);
            std::memcpy (propertyOut, &property, sizeof (property));
            std::memcpy (propertyOut + sizeof (property), &completion.beat, sizeof (double));
            // The old body's padding now lies inside the object and counts: 76 becomes 80 + 24 =
            // 104. This must follow the copying above, which needs the old size.
            event.body.size = (uint32_t) padded (event.body.size) + beatPropertySize;
        }

        // The header goes in last, once its size is final.
        std::memcpy (eventOut, &event, sizeof (event));
        written += sizeof (LV2_Atom_Event) + padded (event.body.size);
    });

    // Replaces the copied header, whose size was still the input's.
    const LV2_Atom sequence { (uint32_t) (written - sizeof (LV2_Atom)), header.type };
    std::memcpy (out, &sequence, sizeof (sequence));

    return reinterpret_cast<const LV2_Atom_Sequence*> (out);
}

} // namespace pelk::lv2
