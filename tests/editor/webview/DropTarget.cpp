// A window that takes one drop of files, for the drag test: an XDND target as any desktop
// program would be.
//   pelk_drop_target X Y SIZE
// Prints "ready" once its window is mapped, then each URI dropped on it, and quits after the drop.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    void received (GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer)
    {
        if (auto** uris = gtk_selection_data_get_uris (data))
        {
            for (auto** uri = uris; *uri != nullptr; ++uri)
                std::printf ("%s\n", *uri);

            g_strfreev (uris);
        }

        std::fflush (stdout);
        gtk_drag_finish (context, TRUE, FALSE, time);
        gtk_main_quit();
    }

    gboolean mapped (GtkWidget*, GdkEvent*, gpointer)
    {
        std::printf ("ready\n");
        std::fflush (stdout);
        return FALSE;
    }
} // namespace

int main (int argc, char** argv)
{
    gdk_set_allowed_backends ("x11");

    if (argc != 4 || ! gtk_init_check (&argc, &argv))
        return 2;

    const auto size = std::atoi (argv[3]);
    auto* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated (GTK_WINDOW (window), FALSE);
    gtk_window_move (GTK_WINDOW (window), std::atoi (argv[1]), std::atoi (argv[2]));
    gtk_window_set_default_size (GTK_WINDOW (window), size, size);

    gtk_drag_dest_set (window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets (window);
    g_signal_connect (window, "drag-data-received", G_CALLBACK (received), nullptr);
    g_signal_connect (window, "map-event", G_CALLBACK (mapped), nullptr);

    gtk_widget_show_all (window);
    gtk_main();
    return 0;
}
