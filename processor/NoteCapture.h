#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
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

    Written by the audio thread one record at a time under a spin lock; readers copy the
    whole ring under the same lock. Writers never allocate. */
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

    /** Any thread: start of the earliest captured note, or nothing when the ring is empty. */
    std::optional<double> getEarliestStart() const;

    int getVersion() const noexcept { return version.load(); }
    double getNow() const noexcept { return now.load(); }

private:
    static size_t slotOf (uint64_t id) noexcept { return (size_t) (id % numSlots); }

    mutable juce::SpinLock lock;
    std::vector<CapturedNote> slots;
    std::vector<uint64_t> ids;
    uint64_t nextId = 1;
    std::atomic<int> version { 0 };
    std::atomic<double> now { 0.0 };
};

} // namespace pelk
