/*
 * Keeps, per page session, a queue of events going out and a map of numbered messages coming in,
 * all under one mutex. A stream's thread attaches to an opened session and then sits in nextChunk,
 * which sendTo, sendToAll and stop wake through a shared condition variable. In the other
 * direction post files messages in whatever order they arrive, and takeReady releases the unbroken
 * run that starts at the next expected number.
 */
#include "PageSessions.h"

namespace pelk
{

std::string PageSessions::open()
{
    const std::scoped_lock lock (mutex);

    if (sessions.size() >= maxSessions)
        evictOldestIdle();

    // The token already guards every route, so a counter is enough to tell pages apart.
    const auto id = std::to_string (++sessionCounter);
    // The counter doubles as an age stamp. The map's own order would not do: its keys are strings,
    // so "10" sorts before "2".
    sessions[id].openedAt = sessionCounter;
    return id;
}

// Call with the mutex held; it is not recursive, so this function must not lock it again.
// Streaming sessions are passed over, so when all of them stream nothing is erased and the map
// grows past maxSessions.
void PageSessions::evictOldestIdle()
{
    auto oldest = sessions.end();

    for (auto it = sessions.begin(); it != sessions.end(); ++it)
        if (! it->second.streaming && (oldest == sessions.end() || it->second.openedAt < oldest->second.openedAt))
            oldest = it;

    if (oldest != sessions.end())
        sessions.erase (oldest);
}

bool PageSessions::attachStream (const std::string& session)
{
    const std::scoped_lock lock (mutex);
    const auto it = sessions.find (session);

    if (stopped || it == sessions.end() || it->second.streaming)
        return false;

    it->second.streaming = true;
    return true;
}

void PageSessions::close (const std::string& session)
{
    const std::scoped_lock lock (mutex);
    sessions.erase (session);
}

std::optional<std::string> PageSessions::nextChunk (const std::string& session, std::chrono::milliseconds heartbeat)
{
    std::unique_lock lock (mutex);

    // Looks the session up afresh each time, since the wait releases the mutex and the entry may
    // be erased meanwhile.
    const auto ready = [&]
    {
        const auto it = sessions.find (session);
        return stopped || it == sessions.end() || ! it->second.outgoing.empty();
    };

    // The wait timed out with nothing queued. A line that starts with a colon is a comment in an
    // event stream, so the page sees no event.
    if (! wake.wait_for (lock, heartbeat, ready))
        return std::string (": heartbeat\n\n");

    const auto it = sessions.find (session);

    if (stopped || it == sessions.end())
        return std::nullopt;

    std::string chunk;
    for (auto& event : it->second.outgoing)
        chunk += event;

    it->second.outgoing.clear();
    return chunk;
}

void PageSessions::sendToAll (const std::string& eventChunk)
{
    {
        const std::scoped_lock lock (mutex);

        if (stopped)
            return;

        for (auto& [id, session] : sessions)
            if (session.streaming)
                session.outgoing.push_back (eventChunk);
    }

    // All streams wait on the same condition variable, so waking just one thread could pick a
    // stream that has nothing to send.
    wake.notify_all();
}

void PageSessions::sendTo (const std::string& session, const std::string& eventChunk)
{
    {
        const std::scoped_lock lock (mutex);
        const auto it = sessions.find (session);

        if (stopped || it == sessions.end() || ! it->second.streaming)
            return;

        it->second.outgoing.push_back (eventChunk);
    }

    wake.notify_all();
}

PageSessions::PostResult PageSessions::post (const std::string& session, std::uint64_t seq, std::string message)
{
    const std::scoped_lock lock (mutex);
    const auto it = sessions.find (session);

    if (stopped || it == sessions.end())
        return PostResult::unknownSession;

    auto& s = it->second;

    // With nextSeq at 3 and message 4 waiting, 2 and a second 4 are stale, while 3 and 5 are
    // filed.
    if (seq < s.nextSeq || s.waiting.count (seq) != 0)
        return PostResult::stale;

    if (s.waiting.size() >= maxWaitingMessages)
        return PostResult::tooManyWaiting;

    s.waiting.emplace (seq, std::move (message));
    return PostResult::accepted;
}

std::vector<std::string> PageSessions::takeReady (const std::string& session)
{
    const std::scoped_lock lock (mutex);
    std::vector<std::string> ready;
    const auto it = sessions.find (session);

    if (it == sessions.end())
        return ready;

    auto& s = it->second;

    // Stops at the first gap: with 0, 1 and 3 waiting it yields 0 and 1, leaves nextSeq at 2 and
    // keeps 3 until 2 has arrived.
    for (auto next = s.waiting.find (s.nextSeq); next != s.waiting.end(); next = s.waiting.find (s.nextSeq))
    {
        ready.push_back (std::move (next->second));
        s.waiting.erase (next);
        ++s.nextSeq;
    }

    return ready;
}

void PageSessions::stop()
{
    {
        const std::scoped_lock lock (mutex);
        stopped = true;
    }

    wake.notify_all();
}

// Neither argument may contain a raw line break, which would end its data line early; the blank
// line at the end completes the event.
std::string PageSessions::formatEvent (const std::string& eventIdJson, const std::string& payloadJson)
{
    // Two data lines: the page splits the event id from the payload at the first newline.
    return "data: " + eventIdJson + "\ndata: " + payloadJson + "\n\n";
}

} // namespace pelk
