/*
 * Plays the page's side of the bridge over HTTP. The constructor splits the root address into the
 * parts that later requests are built from, and get and post hand their request to send, which
 * runs it on another thread while the caller pumps the message loop. openSession must come before
 * connectEvents and postMessage, as both put the session in their query. The stream thread appends
 * raw text under streamMutex, and events parses a copy of it.
 */
#include "PageClient.h"

#include <future>
#include <regex>

namespace pelk::test
{

bool pumpUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (done())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Catches a condition that became true during the last pass of the loop.
    return done();
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

PageClient::PageClient (const PageBridge& bridge) : PageClient (bridge.getResourceProviderRoot()) {}

PageClient::PageClient (const juce::String& rootAddress)
{
    // Must stay a named local: the match holds iterators into this string.
    const auto root = rootAddress.toStdString();
    std::smatch match;

    if (std::regex_match (root, match, std::regex (R"((http://127\.0\.0\.1:(\d+))(/[0-9a-f]{32}/))")))
    {
        origin = match[1];
        port = std::stoi (match[2]);
        rootPath = match[3];
        host = "127.0.0.1:" + std::string (match[2]);
    }
}

PageClient::~PageClient()
{
    {
        // Released before the join, since the stream thread takes the same mutex in its callback
        // and on its way out; holding it here would deadlock.
        const std::scoped_lock lock (streamMutex);
        if (streamClient != nullptr)
            streamClient->stop();
    }

    if (streamThread.joinable())
        streamThread.join();
}

PageClient::Reply PageClient::send (const std::function<httplib::Result (httplib::Client&)>& request)
{
    auto pending = std::async (std::launch::async, [this, request]
    {
        httplib::Client client ("127.0.0.1", port);
        Reply reply;

        // A failed request leaves the default reply, whose status is 0.
        if (auto result = request (client))
            reply = { result->status, result->body, result->headers };

        return reply;
    });

    pumpUntil ([&] { return pending.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
    // If pumping gave up first, this still blocks until the request ends, with the message loop no
    // longer running.
    return pending.get();
}

static std::string fullTarget (const std::string& rootPath, const std::string& target)
{
    // "//x" becomes "/x", outside the root path; "x" is appended to it.
    return target.rfind ("//", 0) == 0 ? target.substr (1) : rootPath + target;
}

PageClient::Reply PageClient::get (const std::string& target, const httplib::Headers& headers)
{
    auto all = headers;
    if (all.count ("Host") == 0)
        all.emplace ("Host", host);

    const auto path = fullTarget (rootPath, target);
    return send ([=] (httplib::Client& client) { return client.Get (path.c_str(), all); });
}

PageClient::Reply PageClient::post (const std::string& target, const std::string& body, const httplib::Headers& headers)
{
    auto all = headers;
    if (all.count ("Host") == 0)
        all.emplace ("Host", host);
    if (all.count ("Origin") == 0)
        all.emplace ("Origin", origin);

    const auto path = fullTarget (rootPath, target);
    return send ([=] (httplib::Client& client) { return client.Post (path.c_str(), all, body, "text/plain"); });
}

void PageClient::openSession()
{
    const auto script = get ("check_native_interop.js").body;
    std::smatch match;

    // The "re" delimiter is needed because the pattern itself contains )", which would end a plain
    // raw string.
    if (std::regex_search (script, match, std::regex (R"re(const session = "([^"]+)")re")))
        session = match[1];
}

void PageClient::connectEvents()
{
    streamThread = std::thread ([this]
    {
        httplib::Client client ("127.0.0.1", port);
        client.set_read_timeout (60, 0);
        {
            const std::scoped_lock lock (streamMutex);
            streamClient = &client;
        }

        client.Get ((rootPath + "__juce__/events?session=" + session).c_str(), { { "Host", host } },
                    [this] (const char* data, size_t length)
                    {
                        const std::scoped_lock lock (streamMutex);
                        streamText.append (data, length);
                        streamOpen = true;
                        return true;
                    });

        // Cleared before the local client is destroyed, so the destructor can't stop a dead one.
        const std::scoped_lock lock (streamMutex);
        streamClient = nullptr;
    });

    pumpUntil ([this]
    {
        // Set by the first bytes to arrive, not by the connection itself.
        const std::scoped_lock lock (streamMutex);
        return streamOpen;
    });
}

PageClient::Reply PageClient::postMessage (std::uint64_t seq, const juce::String& eventId, const juce::var& payload)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("eventId", eventId);
    message->setProperty ("payload", payload);
    // The var takes a counted reference to the object and frees it.
    const auto text = juce::JSON::toString (juce::var (message), true).toStdString();
    return post ("__juce__/post?session=" + session + "&seq=" + std::to_string (seq), text);
}

std::vector<PageClient::Event> PageClient::events()
{
    std::string text;
    {
        const std::scoped_lock lock (streamMutex);
        text = streamText;
    }

    std::vector<Event> parsed;
    size_t start = 0;

    // An unfinished block at the end is left for a later call, which parses again from the start.
    for (auto end = text.find ("\n\n"); end != std::string::npos; start = end + 2, end = text.find ("\n\n", start))
    {
        const auto block = text.substr (start, end - start);

        if (block.rfind ("data: ", 0) != 0)
            continue;

        const auto split = block.find ("\ndata: ");
        // For data: "x" followed by data: 5, split is 9: the id is the 3 characters from 6, and
        // the payload starts at 16, past the 7 of the separator.
        parsed.push_back ({ juce::JSON::fromString (block.substr (6, split - 6)).toString(),
                            juce::JSON::fromString (block.substr (split + 7)) });
    }

    return parsed;
}

std::vector<PageClient::Event> PageClient::eventsWithId (const juce::String& id)
{
    std::vector<Event> matching;

    for (auto& event : events())
        if (event.id == id)
            matching.push_back (event);

    return matching;
}

} // namespace pelk::test
