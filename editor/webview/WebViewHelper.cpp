// The web view's own process: a GtkPlug holding a WebKitWebView on the X11 backend.
//
//   pelk_webview_helper        (started by the editor, its channel on descriptor 3)
//
// Its first frame is the plug's X window id. Then it shows what the editor loads: pages of the
// juce: scheme, every request of which it answers with what the editor's resource provider
// gives, fetched over the channel. The editor's initialisation data becomes window.__JUCE__
// before any page script runs; the page's messages go to the editor and the editor's events
// to the page. Navigation outside the scheme is refused. Since this process holds the pointer
// while a button is down in the page, file drags out of the page start here.
//
// Keys typed in the page go to the host's window (the parent of the editor's window), unless
// a text field of the page has focus, or a control of the page has focus and the key is one
// the controls use; the page never sees the keys that went to the host (HelperKeys.cpp).
//
// When WebKit's web process ends, the editor hears of it and loads the page again. The view is
// drawn without GL compositing, which on the machines plug-ins run on is mostly software GL.
//
// It quits when the channel closes, when its parent dies, or when its embedder goes away; its
// exit status says which (pelk::channel::HelperExit).
#include "ChannelFrames.h"
#include "HelperKeys.h"
#include "HelperState.h"

#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <utility>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelk::webviewhelper
{
    Helper helper;
} // namespace pelk::webviewhelper

namespace
{
    using pelk::channel::Frame;
    using pelk::channel::HelperExit;
    using pelk::channel::Kind;

    using pelk::webviewhelper::focusHandler;
    using pelk::webviewhelper::focusScript;
    using pelk::webviewhelper::helper;
    using pelk::webviewhelper::keyChanged;
    using pelk::webviewhelper::receiveFocus;
    using pelk::webviewhelper::takeKeyboardFocus;

    constexpr int channelFd = 3;
    constexpr auto scheme = "juce";
    constexpr std::string_view root = "juce://juce.backend/";
    constexpr auto messageHandler = "pelk";

    // More than this waiting for the editor means it no longer reads.
    constexpr size_t maxQueuedBytes = 4 * pelk::channel::maxBodyBytes;

    [[noreturn]] void quit (HelperExit why)
    {
        // Nothing is kept; WebKit's own teardown is slow, and its processes end with their
        // connection to this one.
        std::_Exit ((int) why);
    }

    //==========================================================================
    gboolean writeWhenReady (gint, GIOCondition, gpointer);

    void flush()
    {
        switch (helper.outgoing.flushTo (channelFd))
        {
            case pelk::channel::OutgoingBytes::Flush::done:
                if (helper.writeWatch != 0)
                    g_source_remove (std::exchange (helper.writeWatch, 0u));
                return;
            case pelk::channel::OutgoingBytes::Flush::wouldBlock:
                if (helper.outgoing.size() > maxQueuedBytes)
                    quit (HelperExit::brokenChannel);
                if (helper.writeWatch == 0)
                    helper.writeWatch = g_unix_fd_add (channelFd, G_IO_OUT, writeWhenReady, nullptr);
                return;
            case pelk::channel::OutgoingBytes::Flush::failed:
                quit (HelperExit::channelClosed);
        }
    }

    gboolean writeWhenReady (gint, GIOCondition, gpointer)
    {
        helper.writeWatch = 0;
        flush();
        return G_SOURCE_REMOVE;
    }

    void send (Kind kind, const std::vector<std::string>& fields)
    {
        // A message over the frame limit is dropped rather than break the channel.
        helper.outgoing.append (pelk::channel::encode (kind, fields));
        flush();
    }

    //==========================================================================
    /** text as a JavaScript string literal (JSON's escapes, and the two line separators that
        older engines do not take in literals). */
    std::string quoted (const std::string& text)
    {
        std::string out = "\"";

        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto c = (unsigned char) text[i];

            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += (char) c;
            }
            else if (c < 0x20)
            {
                char escaped[8];
                g_snprintf (escaped, sizeof (escaped), "\\u%04x", c);
                out += escaped;
            }
            else if (c == 0xe2 && i + 2 < text.size() && (unsigned char) text[i + 1] == 0x80
                     && ((unsigned char) text[i + 2] == 0xa8 || (unsigned char) text[i + 2] == 0xa9))
            {
                out += (unsigned char) text[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
                i += 2;
            }
            else
            {
                out += (char) c;
            }
        }

        return out + "\"";
    }

    void evaluate (const std::string& script)
    {
        webkit_web_view_evaluate_javascript (helper.view, script.c_str(), (gssize) script.size(), nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
    }

    /** window.__JUCE__ as the front-end library expects it; each message carries the
        generation of the load that made the page, so that the editor can tell stale ones. */
    std::string interopScript (std::uint32_t generation, const std::string& initialisationJson)
    {
        return "window.__JUCE__ = {\n"
               "  initialisationData: " + initialisationJson + ",\n"
               "  postMessage: (text) => window.webkit.messageHandlers." + messageHandler
               + ".postMessage (\"" + std::to_string (generation) + ":\" + String (text)),\n"
               "};\n";
    }

    void load (const Frame& frame)
    {
        const auto generation = frame.number (0);
        const auto& url = frame.text (1);
        const auto& initialisationJson = frame.text (2);

        if (! generation || url.rfind (root, 0) != 0)
            return;

        webkit_user_content_manager_remove_all_scripts (helper.content);
        helper.controlFocused = false;   // a new page starts with nothing focused

        auto* focus = webkit_user_script_new (focusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (helper.content, focus);
        webkit_user_script_unref (focus);

        if (! initialisationJson.empty())
        {
            auto* script = webkit_user_script_new (interopScript (*generation, initialisationJson).c_str(),
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script (helper.content, script);
            webkit_user_script_unref (script);
        }

        webkit_web_view_load_uri (helper.view, url.c_str());
    }

    void unload()
    {
        webkit_user_content_manager_remove_all_scripts (helper.content);
        helper.controlFocused = false;
        webkit_web_view_load_uri (helper.view, "about:blank");
    }

    void emitEvent (const Frame& frame)
    {
        evaluate ("window.__JUCE__ && window.__JUCE__.backend && window.__JUCE__.backend.emitByBackend ("
                  + quoted (frame.text (0)) + ", " + quoted (frame.text (1)) + ");");
    }

    void answerRequest (const Frame& frame)
    {
        const auto id = frame.number (0);
        const auto status = frame.number (1);

        if (! id || ! status)
            return;

        const auto found = helper.requests.find (*id);

        if (found == helper.requests.end())
            return;

        auto* request = found->second;
        helper.requests.erase (found);

        const auto ok = *status == 200;
        const auto& body = frame.text (3);
        auto* bytes = g_bytes_new (body.data(), ok ? body.size() : 0);
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        auto* response = webkit_uri_scheme_response_new (stream, ok ? (gint64) body.size() : 0);
        webkit_uri_scheme_response_set_status (response, ok ? 200 : 404, ok ? nullptr : "Not Found");
        webkit_uri_scheme_response_set_content_type (response, ok ? frame.text (2).c_str() : "text/plain");
        webkit_uri_scheme_request_finish_with_response (request, response);

        g_object_unref (response);
        g_object_unref (stream);
        g_bytes_unref (bytes);
        g_object_unref (request);
    }

    void dragDataGet (GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer)
    {
        gchar* uris[] = { helper.dragUri.data(), nullptr };
        gtk_selection_data_set_uris (data, uris);
    }

    void startDrag (const Frame& frame)
    {
        const auto id = frame.number (0);

        if (! id)
            return;

        auto started = false;
        auto* uri = g_filename_to_uri (frame.text (1).c_str(), nullptr, nullptr);

        if (helper.buttonPress != nullptr && uri != nullptr)
        {
            helper.dragUri = uri;
            auto* targets = gtk_target_list_new (nullptr, 0);
            gtk_target_list_add_uri_targets (targets, 0);

            // The press started the view's implicit grab; the drag takes it over now.
            auto* event = gdk_event_copy (helper.buttonPress);
            event->button.time = GDK_CURRENT_TIME;
            started = gtk_drag_begin_with_coordinates (helper.plug, targets, GDK_ACTION_COPY, (gint) event->button.button,
                                                       event, -1, -1)
                      != nullptr;
            gdk_event_free (event);
            gtk_target_list_unref (targets);
        }

        g_free (uri);
        send (Kind::dragResult, { pelk::channel::numberField (*id), pelk::channel::numberField (started ? 1 : 0) });
    }

    /** Shown where the page does not paint and before it has: the theme's background, so that
        opening and reloading show no black or white. */
    void setBackground (const Frame& frame)
    {
        GdkRGBA colour;

        if (! gdk_rgba_parse (&colour, frame.text (0).c_str()))
            return;

        colour.alpha = 1.0;
        helper.background = colour;

        if (helper.view == nullptr)
            return;

        webkit_web_view_set_background_color (helper.view, &colour);

        auto* css = gdk_rgba_to_string (&colour);
        const auto rule = std::string ("window { background-color: ") + css + "; }";
        g_free (css);
        gtk_css_provider_load_from_data (helper.backgroundStyle, rule.c_str(), -1, nullptr);
    }

    void setKeyForwarding (const Frame& frame)
    {
        const auto window = frame.number (0);
        const auto focused = frame.number (1);

        if (! window || ! focused)
            return;

        helper.editorWindow = *window;

        if (! std::exchange (helper.textInputFocused, *focused != 0) && helper.textInputFocused)
            takeKeyboardFocus();
    }

    void handle (const Frame& frame)
    {
        switch (frame.kind)
        {
            case Kind::resourceAnswer: return answerRequest (frame);
            case Kind::backendEvent: return emitEvent (frame);
            case Kind::load: return load (frame);
            case Kind::unload: return unload();
            case Kind::drag: return startDrag (frame);
            case Kind::keyForwarding: return setKeyForwarding (frame);
            case Kind::background: return setBackground (frame);
            case Kind::window:
            case Kind::resourceRequest:
            case Kind::pageMessage:
            case Kind::dragResult:
            case Kind::pageStopped:
                quit (HelperExit::brokenChannel);   // only this side sends those: the other end is not our editor
        }
    }

    gboolean readChannel (gint fd, GIOCondition, gpointer)
    {
        char buffer[64 * 1024];
        const auto got = read (fd, buffer, sizeof (buffer));

        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            quit (HelperExit::channelClosed);

        if (got > 0)
            helper.decoder.feed (buffer, (size_t) got);

        for (Frame frame;;)
        {
            const auto status = helper.decoder.next (frame);

            if (status == pelk::channel::FrameDecoder::Result::garbage)
                quit (HelperExit::brokenChannel);

            if (status == pelk::channel::FrameDecoder::Result::needMore)
                return G_SOURCE_CONTINUE;

            handle (frame);
        }
    }

    //==========================================================================
    void requestResource (WebKitURISchemeRequest* request, gpointer)
    {
        const std::string uri = webkit_uri_scheme_request_get_uri (request);

        if (uri.rfind (root, 0) != 0)
        {
            auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
            webkit_uri_scheme_request_finish_error (request, error);
            g_error_free (error);
            return;
        }

        // The provider gets the path from the root's slash on, query included.
        auto path = uri.substr (root.size() - 1);
        path = path.substr (0, path.find ('#'));

        const auto id = helper.nextRequest++;
        helper.requests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));
        send (Kind::resourceRequest, { pelk::channel::numberField (id), path });
    }

    void receiveMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
    {
        auto* text = jsc_value_to_string (webkit_javascript_result_get_js_value (result));
        const std::string message = text != nullptr ? text : "";
        g_free (text);

        const auto colon = message.find (':');
        const auto generation = std::strtoul (message.substr (0, colon).c_str(), nullptr, 10);

        if (colon != std::string::npos)
            send (Kind::pageMessage, { pelk::channel::numberField ((std::uint32_t) generation), message.substr (colon + 1) });
    }

    gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;

        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const std::string uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

        // New windows are never opened; the page stays in the scheme (or blank, while hidden).
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (uri.rfind (root, 0) != 0 && uri != "about:blank"))
            webkit_policy_decision_ignore (decision);
        else
            webkit_policy_decision_use (decision);

        return TRUE;
    }

    gboolean buttonChanged (GtkWidget*, GdkEvent* event, gpointer)
    {
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
            return FALSE;

        if (helper.buttonPress != nullptr)
            gdk_event_free (std::exchange (helper.buttonPress, nullptr));

        if (event->type == GDK_BUTTON_PRESS)
            helper.buttonPress = gdk_event_copy (event);

        return FALSE;   // the view handles it as ever
    }

    gboolean quitOnSignal (gpointer)
    {
        quit (HelperExit::signalled);
    }

    /** Nothing shows until the editor loads the page again, which it does on hearing this. */
    gboolean webProcessEnded (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
    {
        const auto why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? pelk::channel::WebProcessEnd::exceededMemoryLimit
                       : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API     ? pelk::channel::WebProcessEnd::terminatedByApi
                                                                            : pelk::channel::WebProcessEnd::crashed;
        helper.controlFocused = false;
        send (Kind::pageStopped, { pelk::channel::numberField ((std::uint32_t) why) });
        return FALSE;
    }

    /** Ends this process with the process that started it. Not PR_SET_PDEATHSIG: that signal
        comes when the thread that started it ends, which in a host need not be its main one. */
    void watchParent()
    {
        const auto parent = getppid();
        const auto parentFd = (int) syscall (SYS_pidfd_open, parent, 0);

        // Gone already: reparented before the watch began.
        if (parentFd < 0 || getppid() != parent)
            quit (HelperExit::editorGone);

        g_unix_fd_add (parentFd, G_IO_IN, [] (gint, GIOCondition, gpointer) -> gboolean { quit (HelperExit::editorGone); }, nullptr);
    }

    WebKitWebView* makeView()
    {
        auto* context = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme (context, scheme, requestResource, nullptr, nullptr);

        // Module scripts and fetches from the scheme need it treated like a secure origin.
        auto* security = webkit_web_context_get_security_manager (context);
        webkit_security_manager_register_uri_scheme_as_secure (security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled (security, scheme);

        helper.content = webkit_user_content_manager_new();
        g_signal_connect (helper.content, "script-message-received::pelk", G_CALLBACK (receiveMessage), nullptr);
        webkit_user_content_manager_register_script_message_handler (helper.content, messageHandler);
        g_signal_connect (helper.content, "script-message-received::pelkFocus", G_CALLBACK (receiveFocus), nullptr);
        webkit_user_content_manager_register_script_message_handler (helper.content, focusHandler);

        // Without a GPU, GL compositing is Mesa's software rasteriser: several times the CPU of
        // drawing the page directly, for the same picture.
        auto* settings = webkit_settings_new();
        webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        auto* view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                                    "user-content-manager", helper.content, nullptr));
        g_object_unref (settings);
        g_object_unref (context);
        return view;
    }
} // namespace

int main (int argc, char** argv)
{
    if (fcntl (channelFd, F_GETFD) < 0)
        return (int) HelperExit::cannotStart;

    fcntl (channelFd, F_SETFD, FD_CLOEXEC);
    fcntl (channelFd, F_SETFL, fcntl (channelFd, F_GETFL) | O_NONBLOCK);

    gdk_set_allowed_backends ("x11");

    if (! gtk_init_check (&argc, &argv))
        return (int) HelperExit::cannotStart;

    watchParent();

    for (const auto signal : { SIGTERM, SIGINT, SIGHUP })
        g_unix_signal_add (signal, quitOnSignal, nullptr);

    helper.plug = gtk_plug_new (0);
    helper.view = makeView();
    helper.backgroundStyle = gtk_css_provider_new();
    gtk_style_context_add_provider (gtk_widget_get_style_context (helper.plug), GTK_STYLE_PROVIDER (helper.backgroundStyle),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect (helper.view, "web-process-terminated", G_CALLBACK (webProcessEnded), nullptr);
    g_signal_connect (helper.view, "decide-policy", G_CALLBACK (decidePolicy), nullptr);
    g_signal_connect (helper.view, "button-press-event", G_CALLBACK (buttonChanged), nullptr);
    g_signal_connect (helper.view, "button-release-event", G_CALLBACK (buttonChanged), nullptr);
    g_signal_connect (helper.plug, "drag-data-get", G_CALLBACK (dragDataGet), nullptr);
    g_signal_connect (helper.plug, "key-press-event", G_CALLBACK (keyChanged), nullptr);
    g_signal_connect (helper.plug, "key-release-event", G_CALLBACK (keyChanged), nullptr);
    g_signal_connect (helper.plug, "destroy", G_CALLBACK (+[] (GtkWidget*, gpointer) { quit (HelperExit::windowGone); }), nullptr);
    gtk_container_add (GTK_CONTAINER (helper.plug), GTK_WIDGET (helper.view));

    // The editor sends the background before anything else, so it is here long before GTK has
    // started: the first frame shows it.
    readChannel (channelFd, G_IO_IN, nullptr);
    gtk_widget_show_all (helper.plug);

    send (Kind::window, { pelk::channel::numberField ((std::uint32_t) gtk_plug_get_id (GTK_PLUG (helper.plug))) });
    g_unix_fd_add (channelFd, GIOCondition (G_IO_IN | G_IO_HUP | G_IO_ERR), readChannel, nullptr);

    gtk_main();
    quit (HelperExit::channelClosed);
}