#include "NoteCapture.h"

#include <algorithm>

namespace pelk
{

NoteCapture::NoteCapture()
    : slots ((size_t) numSlots), ids ((size_t) numSlots, 0)
{
}

uint64_t NoteCapture::add (const CapturedNote& note) noexcept
{
    uint64_t id;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        id = nextId++;
        slots[slotOf (id)] = note;
        ids[slotOf (id)] = id;
    }
    ++version;
    return id;
}

void NoteCapture::setLength (uint64_t id, double end) noexcept
{
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        if (id == 0 || ids[slotOf (id)] != id)
            return;

        auto& note = slots[slotOf (id)];
        note.length = std::max (0.0, end - note.start);
    }
    ++version;
}

void NoteCapture::reset() noexcept
{
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        std::fill (ids.begin(), ids.end(), 0);
    }
    now.store (0.0);
    ++version;
}

std::vector<CapturedNote> NoteCapture::getNotes (double from, double to) const
{
    std::vector<CapturedNote> slotCopy ((size_t) numSlots);
    std::vector<uint64_t> idCopy ((size_t) numSlots);
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        std::copy (slots.begin(), slots.end(), slotCopy.begin());
        std::copy (ids.begin(), ids.end(), idCopy.begin());
    }
    const double position = now.load();

    std::vector<std::pair<uint64_t, CapturedNote>> kept;
    for (size_t i = 0; i < slotCopy.size(); ++i)
    {
        if (idCopy[i] == 0)
            continue;

        const auto& note = slotCopy[i];
        const double length = note.length >= 0.0 ? note.length : std::max (0.0, position - note.start);

        if (note.start < to && (note.start >= from || note.start + length > from))
            kept.emplace_back (idCopy[i], note);
    }

    std::sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<CapturedNote> result;
    result.reserve (kept.size());
    for (const auto& entry : kept)
        result.push_back (entry.second);
    return result;
}

std::optional<double> NoteCapture::getEarliestStart() const
{
    std::optional<double> earliest;
    const juce::SpinLock::ScopedLockType guard (lock);

    for (size_t i = 0; i < slots.size(); ++i)
        if (ids[i] != 0 && (! earliest.has_value() || slots[i].start < *earliest))
            earliest = slots[i].start;

    return earliest;
}

} // namespace pelk
