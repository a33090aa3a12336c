#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelk
{

/** One captured note; positions and lengths in sixteenth steps of the engine's timeline. */
struct CapturedNote
{
    double start = 0.0;
    double length = 0.0;   // -1 while the note sounds; 0.5 for a generated drum hit
    int note = 0;
    int velocity = 0;
    int channel = 1;
    int lane = -1;         // -1 for a pitched note, else its drum lane
};

/** A ring of the 4096 most recently captured notes.

    One writer, the audio thread, changes one record at a time and never waits: each record
    carries a sequence number that is odd while it changes, and a reader copies the ring record
    by record, copying again any record that changed under it. However long a reader is held
    up, it delays the writer not at all, and itself by one record. Every record a reader
    returns is whole; records are read one after the other, so a note added while a reader
    copies may be missing from its copy. Writers never allocate. */
class NoteCapture
{
public:
    static constexpr int numSlots = 4096;

    NoteCapture();

    /** Audio thread: stores the note and returns its id (ids start at 1, never repeat). */
    uint64_t add (const CapturedNote& note) noexcept;

    /** Audio thread: ends the note of that id at the given position, unless the ring has
        overwritten it or a reset cleared it. */
    void setLength (uint64_t id, double end) noexcept;

    /** Audio thread: the engine's current position, which open notes reach to. */
    void setNow (double position) noexcept { now.store (position); }

    /** Audio thread: forgets every note; ids keep counting. */
    void reset() noexcept;

    /** Any thread (allocates): the notes overlapping [from, to), in capture order. */
    std::vector<CapturedNote> getNotes (double from, double to) const;

    /** Any thread (allocates): start of the earliest captured note, or nothing when the ring
        is empty. */
    std::optional<double> getEarliestStart() const;

    int getVersion() const noexcept { return version.load(); }
    double getNow() const noexcept { return now.load(); }

private:
    // A record's fields, each an atomic so that a reader's copy is no data race.
    struct Slot
    {
        std::atomic<uint32_t> sequence { 0 };   // odd while the writer changes the record
        std::atomic<uint64_t> id { 0 };         // 0 for a slot never written
        std::atomic<double> start { 0.0 };
        std::atomic<double> length { 0.0 };
        std::atomic<int> note { 0 };
        std::atomic<int> velocity { 0 };
        std::atomic<int> channel { 1 };
        std::atomic<int> lane { -1 };
    };

    struct Record
    {
        uint64_t id;
        CapturedNote note;
    };

    static size_t slotOf (uint64_t id) noexcept { return (size_t) (id % numSlots); }

    /** The records still held, in slot order, each read whole. */
    std::vector<Record> copyRecords() const;

    static Record read (const Slot& slot) noexcept;
    static void beginWrite (Slot& slot) noexcept;
    static void endWrite (Slot& slot) noexcept;

    std::unique_ptr<Slot[]> slots;
    uint64_t nextId = 1;                  // the writer's own
    std::atomic<uint64_t> firstId { 1 };  // ids below it were forgotten by a reset
    std::atomic<int> version { 0 };
    std::atomic<double> now { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (NoteCapture)
};

} // namespace pelk
