#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace pelk
{

/** Hands an object to the audio thread without a lock on either side.

    The audio thread reads the object in force through a Reader, one at a time (a block), and
    never waits; the thread that puts a new object in force gets the old one back once no
    Reader can still hold it, waiting at most for the Reader under way. */
template <typename Object>
class RealtimeHandover
{
public:
    RealtimeHandover() = default;

    /** The object in force for as long as it lives. Audio thread, one Reader at a time;
        lock-free, never allocates, never waits. */
    class Reader
    {
    public:
        explicit Reader (RealtimeHandover& h) noexcept : handover (h)
        {
            handover.readings.fetch_add (1);   // odd while a Reader lives
            object = handover.inForce.load();
        }

        ~Reader() { handover.readings.fetch_add (1); }

        Object* get() const noexcept { return object; }

    private:
        RealtimeHandover& handover;
        Object* object = nullptr;

        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;
    };

    /** Puts next in force and returns the object it replaces, which no Reader holds any more:
        destroy it here, off the audio thread. The thread that owns the handover (the message
        thread); waits, yielding, for the Reader under way. */
    std::unique_ptr<Object> exchange (std::unique_ptr<Object> next)
    {
        inForce.store (next.get());
        auto previous = std::exchange (owned, std::move (next));

        // A Reader that began before the store may hold the previous object until it ends;
        // any Reader that begins after this load finds the new one.
        if (const auto reading = readings.load(); (reading & 1) != 0)
            while (readings.load() == reading)
                std::this_thread::yield();

        return previous;
    }

    /** The object in force. The thread that owns the handover. */
    Object* get() const noexcept { return owned.get(); }

private:
    std::unique_ptr<Object> owned;
    std::atomic<Object*> inForce { nullptr };
    std::atomic<std::uint64_t> readings { 0 };

    RealtimeHandover (const RealtimeHandover&) = delete;
    RealtimeHandover& operator= (const RealtimeHandover&) = delete;
};

} // namespace pelk
