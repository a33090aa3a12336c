// The reference for the web process's CPU while playing: a plain WebKitGTK view (WebKit's own
// settings) in a window of the live view's size, whose page redraws two canvases 30 times a
// second. A program run by hand beside the editor: webview_cpu.sh starts it.
//   canvas_reference WIDTH HEIGHT
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace
{
constexpr auto page = R"(<!doctype html>
<html><body style="margin: 0; background: #e7e3dd">
<canvas id="a" style="display: block; width: 100%; height: 50vh"></canvas>
<canvas id="b" style="display: block; width: 100%; height: 50vh"></canvas>
<script>
  const canvases = [document.getElementById ("a"), document.getElementById ("b")];
  let frame = 0;
  setInterval (() => {
    ++frame;
    for (const [i, canvas] of canvases.entries ()) {
      canvas.width = canvas.clientWidth;
      canvas.height = canvas.clientHeight;
      const g = canvas.getContext ("2d");
      g.fillStyle = "#d5cfc6";
      g.fillRect (0, 0, canvas.width, canvas.height);
      for (let n = 0; n < 40; ++n) {
        g.fillStyle = n % 2 ? "#c2620a" : "#0e7c8c";
        g.fillRect ((n * 37 + frame * (i + 1)) % canvas.width, (n * 13) % canvas.height, 30, 6);
      }
      g.fillStyle = "#1e1b18";
      g.fillRect ((frame * 4) % canvas.width, 0, 2, canvas.height);
    }
  }, 1000 / 30);
</script></body></html>)";
} // namespace

int main (int argc, char** argv)
{
    gtk_init (&argc, &argv);
    const auto width = argc > 1 ? std::atoi (argv[1]) : 832;
    const auto height = argc > 2 ? std::atoi (argv[2]) : 520;

    auto* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), width, height);
    auto* view = webkit_web_view_new();
    gtk_container_add (GTK_CONTAINER (window), view);
    webkit_web_view_load_html (WEBKIT_WEB_VIEW (view), page, nullptr);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), nullptr);
    gtk_widget_show_all (window);
    gtk_main();
    return 0;
}
