#include "PageBridge.h"

#include "InteropPreamble.h"
#include "PageSessions.h"
#include "WebAssets.h"

#include <juce_events/juce_events.h>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelk
{
namespace
{
    constexpr size_t maxHeaderBytes = 16 * 1024;
    constexpr size_t maxBodyBytes = 1024 * 1024;
    constexpr auto heartbeatInterval = std::chrono::seconds (15);
    constexpr auto messageThreadTimeout = std::chrono::seconds (10);
    constexpr int serverThreads = 16;

    std::string makeToken()
    {
        unsigned char bytes[16];
        size_t filled = 0;

        while (filled < sizeof (bytes))
        {
            const auto got = getrandom (bytes + filled, sizeof (bytes) - filled, 0);

            if (got > 0)
                filled += (size_t) got;
            else if (errno != EINTR)
                return {};
        }

        static constexpr char hex[] = "0123456789abcdef";
        std::string token;

        for (auto b : bytes)
        {
            token += hex[b >> 4];
            token += hex[b & 15];
        }

        return token;
    }

    // Comparing the whole length every time keeps the token from leaking through timing.
    bool sameSecret (std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;

        unsigned char difference = 0;
        for (size_t i = 0; i < a.size(); ++i)
            difference |= (unsigned char) (a[i] ^ b[i]);

        return difference == 0;
    }

    size_t headerBytes (const httplib::Request& req)
    {
        auto total = req.method.size() + req.target.size() + req.version.size() + 4;

        for (const auto& [name, value] : req.headers)
            total += name.size() + value.size() + 4;

        return total;
    }

    std::string toJson (const juce::var& value)
    {
        // The page parses every payload as JSON, which has no undefined.
        return juce::JSON::toString (value.isUndefined() ? juce::var() : value, true).toStdString();
    }

    std::string eventChunk (const juce::Identifier& eventId, const juce::var& payload)
    {
        return PageSessions::formatEvent (toJson (eventId.toString()), toJson (payload));
    }

    /** Replies of a native call: the first goes to the calling page, later ones are ignored,
        and a call whose completion is dropped unanswered is answered with null. */
    class CallAnswer
    {
    public:
        CallAnswer (std::shared_ptr<PageSessions> s, std::string page, juce::var id)
            : sessions (std::move (s)), session (std::move (page)), resultId (std::move (id))
        {
        }

        ~CallAnswer() { answer ({}); }

        void answer (const juce::var& result)
        {
            if (answered.exchange (true))
                return;

            auto* reply = new juce::DynamicObject();
            reply->setProperty ("promiseId", resultId);
            reply->setProperty ("result", result.isUndefined() ? juce::var() : result);
            sessions->sendTo (session, eventChunk ("__juce__complete", juce::var (reply)));
        }

    private:
        std::shared_ptr<PageSessions> sessions;
        std::string session;
        juce::var resultId;
        std::atomic<bool> answered { false };
    };

    /** A GET's wait for the resource provider on the message thread. */
    struct ProviderCall
    {
        bool done = false;
        std::optional<WebResource> resource;
    };

    /** Where GETs wait for the message thread; shared with the posted calls, which may run
        after the server has gone. */
    struct CallGate
    {
        std::mutex mutex;
        std::condition_variable done;
        bool stopping = false;
    };
} // namespace

struct PageBridge::Server
{
    Server (PageBridge& owner, juce::var initialisationData)
        : self (&owner),
          nativeIntegration (owner.options.isNativeIntegrationEnabled()),
          interopData (std::move (initialisationData))
    {
        http.new_task_queue = [] { return new httplib::ThreadPool (serverThreads); };
        http.set_payload_max_length (maxBodyBytes);
        // The server polls each kept-alive connection every few milliseconds: a short
        // keep-alive lets an idle page cost next to nothing.
        http.set_keep_alive_timeout (1);
        http.set_keep_alive_max_count (1000);
        http.set_socket_options ([] (int socket)
        {
            // Accepted connections inherit these: events and small replies go out at once.
            const int on = 1;
            setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
            setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
        });
        http.set_pre_routing_handler ([this] (const auto& req, auto& res) { return checkAccess (req, res); });
        http.set_post_routing_handler ([] (const auto&, auto& res) { res.set_header ("Cache-Control", "no-store"); });
        http.Get (".*", [this] (const auto& req, auto& res) { handleGet (req, res); });
        http.Post (".*", [this] (const auto& req, auto& res) { handlePost (req, res); });

        token = makeToken();

        if (token.empty())
            return;

        port = http.bind_to_any_port ("127.0.0.1");

        if (port <= 0)
            return;

        rootPath = "/" + token + "/";
        origin = "http://127.0.0.1:" + std::to_string (port);
        host = "127.0.0.1:" + std::to_string (port);
        listener = std::thread ([this]
        {
            http.listen_after_bind();
            listenerEnded = true;
        });

        // stop() is lost on a server that has not started listening yet.
        while (! http.is_running() && ! listenerEnded)
            std::this_thread::yield();
    }

    ~Server()
    {
        {
            const std::scoped_lock lock (gate->mutex);
            gate->stopping = true;
        }

        gate->done.notify_all();
        sessions->stop();
        http.stop();

        if (listener.joinable())
            listener.join();
    }

    httplib::Server::HandlerResponse checkAccess (const httplib::Request& req, httplib::Response& res)
    {
        const auto refuse = [&res] (int status)
        {
            res.status = status;
            return httplib::Server::HandlerResponse::Handled;
        };

        if (headerBytes (req) > maxHeaderBytes)
            return refuse (431);

        if (req.get_header_value ("Host") != host)
            return refuse (421);

        if (! sameSecret (std::string_view (req.target).substr (0, rootPath.size()), rootPath))
            return refuse (404);

        // A page of another origin may send a simple POST here without any CORS preflight.
        if (req.method == "POST" && req.get_header_value ("Origin") != origin)
            return refuse (403);

        return httplib::Server::HandlerResponse::Unhandled;
    }

    void handleGet (const httplib::Request& req, httplib::Response& res)
    {
        const auto path = req.target.substr (rootPath.size() - 1);

        if (req.path == rootPath + "check_native_interop.js")
            return serveInterop (res);

        if (req.path == rootPath + "__juce__/events")
            return serveEvents (req, res);

        if (auto resource = provide (path))
        {
            res.set_content (reinterpret_cast<const char*> (resource->data.data()), resource->data.size(),
                             resource->mimeType.toStdString());
            return;
        }

        res.status = 404;
    }

    void serveInterop (httplib::Response& res)
    {
        const juce::String library (WebAssets::check_native_interop_js, (size_t) WebAssets::check_native_interop_jsSize);
        auto script = library;

        if (nativeIntegration)
            script = makeInteropPreamble (rootPath, sessions->open(), interopData) + library;

        res.set_content (script.toStdString(), "text/javascript");
    }

    void serveEvents (const httplib::Request& req, httplib::Response& res)
    {
        const auto session = req.get_param_value ("session");

        if (! nativeIntegration || ! sessions->attachStream (session))
        {
            res.status = 404;
            return;
        }

        auto shared = sessions;
        auto opened = std::make_shared<bool> (false);

        res.set_chunked_content_provider (
            "text/event-stream",
            [shared, session, opened] (size_t, httplib::DataSink& sink)
            {
                // A first line right away makes the page see the stream as open.
                std::optional<std::string> chunk = std::string (": open\n\n");

                if (std::exchange (*opened, true))
                    chunk = shared->nextChunk (session, heartbeatInterval);

                if (! chunk)
                {
                    sink.done();
                    return true;
                }

                return sink.write (chunk->data(), chunk->size());
            },
            [shared, session] (bool) { shared->close (session); });
    }

    void handlePost (const httplib::Request& req, httplib::Response& res)
    {
        const auto session = req.get_param_value ("session");
        const auto seqText = req.get_param_value ("seq");

        if (! nativeIntegration || req.path != rootPath + "__juce__/post" || seqText.empty()
            || seqText.find_first_not_of ("0123456789") != std::string::npos || seqText.size() > 18)
        {
            res.status = 404;
            return;
        }

        switch (sessions->post (session, std::stoull (seqText), req.body))
        {
            case PageSessions::PostResult::accepted:
                break;
            case PageSessions::PostResult::unknownSession:
                res.status = 404;
                return;
            case PageSessions::PostResult::stale:
                res.status = 409;
                return;
            case PageSessions::PostResult::tooManyWaiting:
                res.status = 429;
                return;
        }

        juce::MessageManager::callAsync ([weak = self, session]
        {
            if (auto* bridge = weak.get())
                bridge->handleMessages (session);
        });

        res.status = 204;
    }

    std::optional<WebResource> provide (const std::string& path)
    {
        auto call = std::make_shared<ProviderCall>();

        juce::MessageManager::callAsync ([gate = gate, weak = self, call, path]
        {
            std::optional<WebResource> resource;

            if (auto* bridge = weak.get())
                if (const auto& provider = bridge->options.getResourceProvider())
                    resource = provider (juce::String::fromUTF8 (path.c_str()));

            const std::scoped_lock lock (gate->mutex);
            call->resource = std::move (resource);
            call->done = true;
            gate->done.notify_all();
        });

        std::unique_lock lock (gate->mutex);
        gate->done.wait_for (lock, messageThreadTimeout, [&] { return call->done || gate->stopping; });
        return std::move (call->resource);
    }

    juce::WeakReference<PageBridge> self;
    const bool nativeIntegration;
    const juce::var interopData;
    std::shared_ptr<PageSessions> sessions = std::make_shared<PageSessions>();

    std::string token, rootPath, origin, host;
    int port = 0;

    std::shared_ptr<CallGate> gate = std::make_shared<CallGate>();

    httplib::Server http;
    std::atomic<bool> listenerEnded { false };
    std::thread listener;
};

//==============================================================================
PageBridge::PageBridge (const WebViewOptions& o)
    : options (o)
{
    server = std::make_unique<Server> (*this, makeInitialisationData (options));

    for (auto* listener : options.getLifetimeListeners())
        listener->webViewConstructed (*this);
}

PageBridge::~PageBridge()
{
    // Joined first: after this no server thread reaches anything the options refer to.
    server.reset();

    for (auto* listener : options.getLifetimeListeners())
        listener->webViewDestructed (*this);
}

juce::String PageBridge::getResourceProviderRoot() const
{
    if (server->port <= 0)
        return {};

    return server->origin + server->rootPath;
}

void PageBridge::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (browserVisible)
        server->sessions->sendToAll (eventChunk (eventId, payload));
}

void PageBridge::handleMessages (const std::string& session)
{
    for (const auto& text : server->sessions->takeReady (session))
        handleMessage (session, juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size())));
}

void PageBridge::handleMessage (const std::string& session, const juce::var& message)
{
    const auto eventId = message.getProperty ("eventId", {}).toString();
    const auto& payload = message.getProperty ("payload", {});

    if (eventId.isEmpty())
        return;

    if (eventId == "__juce__invoke")
        return invokeNativeFunction (session, payload);

    for (const auto& [id, listener] : options.getEventListeners())
        if (id.toString() == eventId)
            listener (payload);
}

void PageBridge::invokeNativeFunction (const std::string& session, const juce::var& call)
{
    const auto resultId = call.getProperty ("resultId", {});

    if (resultId.isVoid() || resultId.isUndefined())
        return;

    auto answer = std::make_shared<CallAnswer> (server->sessions, session, resultId);
    const auto& functions = options.getNativeFunctions();
    const auto function = functions.find (call.getProperty ("name", {}).toString());

    if (function == functions.end())
        return;   // the answer's destructor replies null

    juce::Array<juce::var> params;
    if (const auto* array = call.getProperty ("params", {}).getArray())
        params = *array;

    function->second (params, [answer] (juce::var result) { answer->answer (result); });
}

} // namespace pelk
