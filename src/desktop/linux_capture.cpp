/*
 * Fills a CaptureDesk with GTK functions, so that whoever holds the desk can find the monitors and
 * the pointer and can prepare and raise a window without calling GTK itself. The monitor list and
 * pointer position are asked of GDK afresh on each call. The two window steps do nothing when the
 * window has no native handle.
 */
#include "desktop/linux_capture.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/app.hpp"

namespace tumbleden {
namespace {

std::vector<pets::DisplayInfo> gdk_displays() {
  std::vector<pets::DisplayInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  // The primary monitor first: it is "the first display" when the pointer is on none.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Pass 0 takes only the primary monitor, pass 1 the rest in GDK's order. With A, B, C and B
  // primary the result is B, A, C. Without a primary, pass 0 adds nothing and pass 1 adds them
  // all.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (!m || (pass == 0) != (m == primary)) continue;
      GdkRectangle geometry, work;
      gdk_monitor_get_geometry(m, &geometry);
      gdk_monitor_get_workarea(m, &work);
      // GDK's application pixels are the logical points the displays are kept in.
      out.push_back({static_cast<double>(geometry.x), static_cast<double>(geometry.y),
                     static_cast<double>(geometry.width), static_cast<double>(geometry.height),
                     static_cast<double>(work.x), static_cast<double>(work.y), static_cast<double>(work.width),
                     static_cast<double>(work.height), static_cast<double>(gdk_monitor_get_scale_factor(m))});
    }
  return out;
}

std::optional<std::pair<int, int>> gdk_pointer() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A missing display, seat or pointer device ends here as "unknown", which a caller can tell
  // apart from a real position of 0, 0.
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

GtkWindow* native(shell::Window& w) { return static_cast<GtkWindow*>(w.native_handle()); }

}  // namespace

std::shared_ptr<CaptureDesk> linux_capture_desk() {
  auto desk = std::make_shared<CaptureDesk>();
  desk->displays = gdk_displays;
  desk->pointer = gdk_pointer;
  desk->prepare = [](shell::Window& w) {
    GtkWindow* win = native(w);
    if (!win) return;
    gtk_widget_set_size_request(GTK_WIDGET(win), kCaptureWidth, kCaptureHeight);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    w.set_zoom(1.0);
  };
  desk->present = [](shell::Window& w) {
    GtkWindow* win = native(w);
    if (!win) return;
    gtk_widget_show_all(GTK_WIDGET(win));
    // The window is shown first because a widget has no GdkWindow until it is realized. Off X11
    // the stamp stays 0, which is GDK_CURRENT_TIME.
    guint32 stamp = 0;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
#endif
    // With the server's own time the window manager treats this as the user's latest request.
    gtk_window_present_with_time(win, stamp);
  };
  return desk;
}

}  // namespace tumbleden
