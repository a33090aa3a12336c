#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelk
{

/** The pages a bridge has handed a session to: their event streams and the messages they
    posted, put back in sequence order. Every function is thread-safe; the server's threads
    feed it and the message thread drains it. */
class PageSessions
{
public:
    /** A new session for a page that loads the preamble. */
    std::string open();

    /** Marks the session's event stream open; false for an unknown session or one that
        already has a stream. */
    bool attachStream (const std::string& session);

    /** Ends the session: its stream closed, so its page is gone. */
    void close (const std::string& session);

    /** Blocks a stream's thread until there is something to send: queued events, or a
        comment line once idle for the heartbeat interval. Nothing once stopped. */
    std::optional<std::string> nextChunk (const std::string& session, std::chrono::milliseconds heartbeat);

    /** Queues a server-sent event for every connected page, or for one. Events for pages
        without an open stream are dropped, never kept for later. */
    void sendToAll (const std::string& eventChunk);
    void sendTo (const std::string& session, const std::string& eventChunk);

    enum class PostResult
    {
        accepted,
        unknownSession,
        stale,
        tooManyWaiting
    };

    /** Files message number seq of a session; takeReady then yields it in sequence. */
    PostResult post (const std::string& session, std::uint64_t seq, std::string message);

    /** The messages of a session that are next in sequence, in order. */
    std::vector<std::string> takeReady (const std::string& session);

    /** Wakes and ends every stream; later events are dropped. */
    void stop();

    /** One server-sent event carrying an event id and a one-line JSON payload. */
    static std::string formatEvent (const std::string& eventIdJson, const std::string& payloadJson);

    static constexpr size_t maxWaitingMessages = 1024;
    static constexpr size_t maxSessions = 64;

private:
    struct Session
    {
        bool streaming = false;
        std::deque<std::string> outgoing;
        std::uint64_t nextSeq = 0;
        std::map<std::uint64_t, std::string> waiting;
        std::uint64_t openedAt = 0;
    };

    void evictOldestIdle();

    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::string, Session> sessions;
    std::uint64_t sessionCounter = 0;
    bool stopped = false;
};

} // namespace pelk
