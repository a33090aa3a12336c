#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The web view's helper process: the keys typed in the page, and where they go. GTK's main
// thread only.
namespace pelk::webviewhelper
{
    /** The script message handler the page's focus reports come through. */
    extern const char* const focusHandler;

    /** Injected into every page, so that the helper hears of the page's focus. */
    extern const char* const focusScript;

    /** Gives the plug's window the keyboard, as a click in it would. */
    void takeKeyboardFocus();

    /** Connected to the plug's key-press-event and key-release-event. */
    gboolean keyChanged (GtkWidget*, GdkEventKey* key, gpointer);

    /** Connected to the page's focus reports. */
    void receiveFocus (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
} // namespace pelk::webviewhelper
