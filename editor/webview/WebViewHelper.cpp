// The web view's own process: a GtkPlug holding a WebKitWebView on the X11 backend.
//
//   pelk_webview_helper ROOT
//
// Prints the plug's X window id on standard output, loads ROOT, then loads each line read
// from standard input that lies under ROOT. Refuses every navigation outside ROOT, and
// quits when standard input closes, when its parent dies or when its embedder goes away.
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    std::string root;

    bool isUnderRoot (const char* uri)
    {
        return uri != nullptr && std::string (uri).rfind (root, 0) == 0;
    }

    gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;

        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        auto* request = webkit_navigation_action_get_request (action);

        // New windows are never opened; navigations stay under the bridge's root.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || ! isUnderRoot (webkit_uri_request_get_uri (request)))
            webkit_policy_decision_ignore (decision);
        else
            webkit_policy_decision_use (decision);

        return TRUE;
    }

    gboolean readCommand (GIOChannel* channel, GIOCondition, gpointer webView)
    {
        gchar* line = nullptr;
        gsize length = 0;
        const auto status = g_io_channel_read_line (channel, &line, &length, nullptr, nullptr);

        if (status != G_IO_STATUS_NORMAL && status != G_IO_STATUS_AGAIN)
        {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }

        if (line != nullptr)
        {
            g_strchomp (line);

            if (isUnderRoot (line))
                webkit_web_view_load_uri (WEBKIT_WEB_VIEW (webView), line);

            g_free (line);
        }

        return G_SOURCE_CONTINUE;
    }

    gboolean quit (gpointer)
    {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
} // namespace

int main (int argc, char** argv)
{
    const auto parent = getppid();
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    // The parent may have gone before the death signal was asked for.
    if (argc != 2 || getppid() != parent)
        return 2;

    root = argv[1];
    gdk_set_allowed_backends ("x11");
    gtk_init (&argc, &argv);

    g_unix_signal_add (SIGTERM, quit, nullptr);
    g_unix_signal_add (SIGINT, quit, nullptr);

    auto* plug = gtk_plug_new (0);
    auto* webView = webkit_web_view_new();
    g_signal_connect (webView, "decide-policy", G_CALLBACK (decidePolicy), nullptr);
    g_signal_connect (plug, "destroy", G_CALLBACK (gtk_main_quit), nullptr);
    gtk_container_add (GTK_CONTAINER (plug), webView);

    auto* input = g_io_channel_unix_new (STDIN_FILENO);
    g_io_add_watch (input, GIOCondition (G_IO_IN | G_IO_HUP | G_IO_ERR), readCommand, webView);

    gtk_widget_show_all (plug);
    std::printf ("%lu\n", (unsigned long) gtk_plug_get_id (GTK_PLUG (plug)));
    std::fflush (stdout);

    webkit_web_view_load_uri (WEBKIT_WEB_VIEW (webView), root.c_str());
    gtk_main();

    g_io_channel_unref (input);
    return 0;
}
