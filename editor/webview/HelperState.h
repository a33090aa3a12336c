#pragma once

#include "ChannelFrames.h"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

// What the web view's helper process holds, shared by its files. GTK's main thread only.
namespace pelk::webviewhelper
{
    struct Helper
    {
        GtkWidget* plug = nullptr;
        WebKitWebView* view = nullptr;
        WebKitUserContentManager* content = nullptr;

        pelk::channel::FrameDecoder decoder;
        pelk::channel::OutgoingBytes outgoing;
        guint writeWatch = 0;

        std::uint32_t nextRequest = 0;
        std::map<std::uint32_t, WebKitURISchemeRequest*> requests;

        GdkEvent* buttonPress = nullptr;   // while a button is down in the view
        std::string dragUri;

        GdkRGBA background { 0.0, 0.0, 0.0, 1.0 };
        GtkCssProvider* backgroundStyle = nullptr;

        Window editorWindow = 0;   // keys stay with the page until the editor tells its window
        bool textInputFocused = false;
        bool controlFocused = false;
        std::set<guint16> keysAtHost;   // pressed, and the press went to the host
    };

    extern Helper helper;
} // namespace pelk::webviewhelper
