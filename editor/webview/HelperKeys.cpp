// The web view's helper process: the keys typed in the page, and the page's focus that
// decides where they go.
//
// Keys typed in the page go to the host's window (the parent of the editor's window), unless
// a text field of the page has focus, or a control of the page has focus and the key is one
// the controls use; the page never sees the keys that went to the host.
#include "HelperKeys.h"
#include "HelperState.h"

#include <utility>

namespace pelk::webviewhelper
{
    const char* const focusHandler = "pelkFocus";

    // Tells the helper whether an element of the page other than the body has focus, once the
    // focus has settled.
    const char* const focusScript = R"js(
(() => {
  const report = () => setTimeout (() => {
    const element = document.activeElement;
    window.webkit.messageHandlers.pelkFocus.postMessage (element !== null && element !== document.body
                                                         && element !== document.documentElement);
  });
  addEventListener ("focusin", report, true);
  addEventListener ("focusout", report, true);
})();
)js";

    /** An element of the page taking the focus gives this window the keyboard, as a click in a
        window of its own would. Under a window manager the X focus stays on the host's top-level
        window otherwise, whose toolkit takes its shortcuts before the page could see them, and
        passes the page nothing. Keys that are not the page's still reach the host: they are
        sent on below. */
    void takeKeyboardFocus()
    {
        auto* gdkDisplay = gdk_display_get_default();
        gdk_x11_display_error_trap_push (gdkDisplay);
        XSetInputFocus (GDK_DISPLAY_XDISPLAY (gdkDisplay), gtk_plug_get_id (GTK_PLUG (helper.plug)), RevertToParent, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored (gdkDisplay);
    }

    namespace
    {
        /** The window the host gave the editor: the parent of the editor's own. None when the editor
            is a top-level window or has gone. */
        Window hostWindow (Display* display)
        {
            if (helper.editorWindow == 0)
                return None;

            Window screenRoot = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            auto* gdkDisplay = gdk_display_get_default();
            gdk_x11_display_error_trap_push (gdkDisplay);
            const auto found = XQueryTree (display, helper.editorWindow, &screenRoot, &parent, &children, &count) != 0;
            gdk_x11_display_error_trap_pop_ignored (gdkDisplay);

            if (children != nullptr)
                XFree (children);

            return found && parent != screenRoot ? parent : None;
        }

        /** Sends the key on to window as the X server would have, had it been typed there. It goes
            to the program that made the window: toolkits that read keys through the input extension
            select no core key events on their windows, and would not get it otherwise. */
        void sendKey (Display* display, Window window, const GdkEventKey& key)
        {
            const auto press = key.type == GDK_KEY_PRESS;
            XKeyEvent event {};
            event.type = press ? KeyPress : KeyRelease;
            event.display = display;
            event.window = window;
            event.root = DefaultRootWindow (display);
            event.subwindow = None;
            event.time = key.time;
            event.state = (key.state & 0x1fffu) | ((unsigned int) key.group << 13);   // X's own bits, and the layout group
            event.keycode = key.hardware_keycode;
            event.same_screen = True;

            auto* gdkDisplay = gdk_display_get_default();
            gdk_x11_display_error_trap_push (gdkDisplay);
            XSendEvent (display, window, False, NoEventMask, reinterpret_cast<XEvent*> (&event));
            XFlush (display);
            gdk_x11_display_error_trap_pop_ignored (gdkDisplay);
        }

        /** The keys a focused control of the page acts on (lists, sliders, radio groups), and
            moving the focus between controls; with Control, Alt or a logo key held they are the
            host's shortcuts. */
        bool isControlKey (const GdkEventKey& key)
        {
            if ((key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0)
                return false;

            switch (key.keyval)
            {
                case GDK_KEY_Left: case GDK_KEY_Right: case GDK_KEY_Up: case GDK_KEY_Down:
                case GDK_KEY_Home: case GDK_KEY_End: case GDK_KEY_Page_Up: case GDK_KEY_Page_Down:
                case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_Escape:
                case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab:
                    return true;
                default:
                    return false;
            }
        }
    } // namespace

    // Connected to the plug, which sees every key before the view does.
    gboolean keyChanged (GtkWidget*, GdkEventKey* key, gpointer)
    {
        auto* display = GDK_DISPLAY_XDISPLAY (gdk_display_get_default());

        // A release goes where its press went, so that the host never holds a key down.
        if (key->type == GDK_KEY_RELEASE)
        {
            if (helper.keysAtHost.erase (key->hardware_keycode) == 0)
                return FALSE;

            if (const auto window = hostWindow (display))
                sendKey (display, window, *key);

            return TRUE;
        }

        if (helper.textInputFocused || (helper.controlFocused && isControlKey (*key)))
            return FALSE;

        const auto window = hostWindow (display);

        if (window == None)
            return FALSE;

        helper.keysAtHost.insert (key->hardware_keycode);
        sendKey (display, window, *key);
        return TRUE;
    }

    void receiveFocus (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
    {
        const auto focused = jsc_value_to_boolean (webkit_javascript_result_get_js_value (result)) != 0;

        if (! std::exchange (helper.controlFocused, focused) && focused)
            takeKeyboardFocus();
    }
} // namespace pelk::webviewhelper
