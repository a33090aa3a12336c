/*
 * Keeps recent notes in a ring that one thread writes while others copy it. add() and setLength()
 * wrap their stores in beginWrite() and endWrite(), which leave a record's sequence odd in between
 * and even afterwards; read() retries until it sees the same even number on both sides of its
 * copy. getNotes() and getEarliestStart() work on such copies, so they filter and sort without
 * touching the writer's records.
 */
#include "NoteCapture.h"

#include <algorithm>
#include <thread>

namespace pelk
{

// The writer's field stores are release and the reader's loads acquire: a reader that sees
// any field of a change also sees the odd sequence number that began it, and retries.
namespace
{
    constexpr auto release = std::memory_order_release;
    constexpr auto acquire = std::memory_order_acquire;
}

NoteCapture::NoteCapture()
    : slots (std::make_unique<Slot[]> ((size_t) numSlots))
{
}

void NoteCapture::beginWrite (Slot& slot) noexcept
{
    slot.sequence.store (slot.sequence.load (std::memory_order_relaxed) + 1, release);
}

void NoteCapture::endWrite (Slot& slot) noexcept
{
    slot.sequence.store (slot.sequence.load (std::memory_order_relaxed) + 1, release);
}

uint64_t NoteCapture::add (const CapturedNote& note) noexcept
{
    const uint64_t id = nextId++;
    auto& slot = slots[slotOf (id)];

    beginWrite (slot);
    slot.id.store (id, release);
    slot.start.store (note.start, release);
    slot.length.store (note.length, release);
    slot.note.store (note.note, release);
    slot.velocity.store (note.velocity, release);
    slot.channel.store (note.channel, release);
    slot.lane.store (note.lane, release);
    endWrite (slot);

    ++version;
    return id;
}

void NoteCapture::setLength (uint64_t id, double end) noexcept
{
    if (id == 0 || id < firstId.load())
        return;

    auto& slot = slots[slotOf (id)];
    // Once id 4097 was added, slot 1 no longer holds id 1, and ending note 1 must not change the
    // newer note.
    if (slot.id.load (std::memory_order_relaxed) != id)
        return;

    beginWrite (slot);
    // Held at 0 or above, as a negative length would tell readers that the note still sounds.
    slot.length.store (std::max (0.0, end - slot.start.load (std::memory_order_relaxed)), release);
    endWrite (slot);

    ++version;
}

void NoteCapture::reset() noexcept
{
    // The records stay in place; raising firstId to the next id makes readers and setLength() pass
    // over all of them.
    firstId.store (nextId);
    now.store (0.0);
    ++version;
}

NoteCapture::Record NoteCapture::read (const Slot& slot) noexcept
{
    for (;;)
    {
        const auto before = slot.sequence.load (acquire);

        if ((before & 1) == 0)
        {
            const Record record { slot.id.load (acquire),
                                  { slot.start.load (acquire), slot.length.load (acquire), slot.note.load (acquire),
                                    slot.velocity.load (acquire), slot.channel.load (acquire), slot.lane.load (acquire) } };

            // The acquire loads above keep this load from moving ahead of them, so relaxed is
            // enough; an unchanged number means that no write began during the copy.
            if (slot.sequence.load (std::memory_order_relaxed) == before)
                return record;
        }

        // The writer is inside this record; it never waits, so it is out again at once.
        std::this_thread::yield();
    }
}

std::vector<NoteCapture::Record> NoteCapture::copyRecords() const
{
    std::vector<Record> records;
    records.reserve ((size_t) numSlots);

    for (size_t i = 0; i < (size_t) numSlots; ++i)
        records.push_back (read (slots[i]));

    // Read after the records: a reset while they were copied forgets every note before it.
    const auto first = firstId.load();
    std::erase_if (records, [first] (const Record& r) { return r.id == 0 || r.id < first; });
    return records;
}

std::vector<CapturedNote> NoteCapture::getNotes (double from, double to) const
{
    auto records = copyRecords();
    const double position = now.load();

    std::erase_if (records, [from, to, position] (const Record& record)
    {
        const auto& note = record.note;
        // An open note reaches to the current position: start 10 and position 14 count as length
        // 4, so a range from 12 still includes it. The returned note keeps its negative length.
        const double length = note.length >= 0.0 ? note.length : std::max (0.0, position - note.start);
        return ! (note.start < to && (note.start >= from || note.start + length > from));
    });

    // Slot order is not capture order once the ring has wrapped: id 4097 sits before id 2.
    std::sort (records.begin(), records.end(), [] (const Record& a, const Record& b) { return a.id < b.id; });

    std::vector<CapturedNote> result;
    result.reserve (records.size());
    for (const auto& record : records)
        result.push_back (record.note);
    return result;
}

std::optional<double> NoteCapture::getEarliestStart() const
{
    std::optional<double> earliest;

    for (const auto& record : copyRecords())
        if (! earliest.has_value() || record.note.start < *earliest)
            earliest = record.note.start;

    return earliest;
}

} // namespace pelk
