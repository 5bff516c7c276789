/*
 * Supplies the GTK and GDK side of the pets' window layer: a transparent popup window, an input
 * overlay built on one, screen signals and a delayed job. linux_window_layer only fills a table of
 * functions; the overlay window is static, made at the first list that is not empty, then hidden
 * and shown again. Callbacks given to GDK signals live on the heap, since the signals outlast the
 * calls that connect them.
 */
#include "pets/linux.hpp"

#include <gtk/gtk.h>

#include "pets/linux_popup.hpp"

namespace tumbleden::pets {

namespace {

gboolean draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
  // SOURCE replaces the pixels; with the default OVER a fully clear colour would change nothing.
  // Returning TRUE keeps GTK from drawing anything further.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

GtkWidget* make_see_through_popup() {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(w), "Tumbleden");
  // The visual has to be chosen before the window is realized; without an RGBA one the window
  // keeps the default visual.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);
  gtk_widget_set_app_paintable(w, TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(w), FALSE);
  g_signal_connect(w, "draw", G_CALLBACK(draw_clear), nullptr);
  return w;
}

namespace {

GtkWidget* overlay_window = nullptr;  // one per process, made on first use; main thread

void apply_input_overlay(const std::vector<OverlayRect>& rects) {
  if (rects.empty()) {
    if (overlay_window) gtk_widget_hide(overlay_window);
    return;
  }
  if (!overlay_window) overlay_window = make_see_through_popup();
  const OverlayShape shape = overlay_shape(rects);
  cairo_region_t* region = cairo_region_create();
  // Rings first, holes after: a ring added later would fill a hole again.
  for (const shell::InputRect& r : shape.rings) {
    cairo_rectangle_int_t c{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &c);
  }
  for (const shell::InputRect& r : shape.holes) {
    cairo_rectangle_int_t c{r.x, r.y, r.width, r.height};
    cairo_region_subtract_rectangle(region, &c);
  }
  gtk_window_move(GTK_WINDOW(overlay_window), shape.x, shape.y);
  gtk_widget_set_size_request(overlay_window, shape.w, shape.h);
  // GTK refuses a resize to a width or height below 1.
  gtk_window_resize(GTK_WINDOW(overlay_window), std::max(shape.w, 1), std::max(shape.h, 1));
  // Outside the region clicks pass to whatever lies below. GTK copies the region, so it can be
  // destroyed at once.
  gtk_widget_input_shape_combine_region(overlay_window, region);
  cairo_region_destroy(region);
  gtk_widget_show(overlay_window);
}

using CompositedCallback = std::function<void(bool)>;
using ResolutionCallback = std::function<void(std::optional<double>)>;

void on_composited_changed(GdkScreen* screen, gpointer data) {
  (*static_cast<CompositedCallback*>(data))(gdk_screen_is_composited(screen));
}

void on_resolution_changed(GdkScreen* screen, GParamSpec*, gpointer data) {
  // GDK gives -1 while no resolution is set, which becomes none.
  const double dpi = gdk_screen_get_resolution(screen);
  (*static_cast<ResolutionCallback*>(data))(dpi > 0 ? std::optional<double>(dpi) : std::nullopt);
}

bool watch_composited(CompositedCallback callback) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return false;
  auto* held = new CompositedCallback(std::move(callback));  // lives as long as the screen
  (*held)(gdk_screen_is_composited(screen));
  g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), held);
  return true;
}

bool watch_resolution(ResolutionCallback callback) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return false;
  auto* held = new ResolutionCallback(std::move(callback));
  // Unlike watch_composited this makes no first call, so the callback hears only of later changes.
  g_signal_connect(screen, "notify::resolution", G_CALLBACK(on_resolution_changed), held);
  return true;
}

void later(std::function<void()> job) {
  // A short timeout rather than an idle: every view of a dead process is told before it runs.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Ends the timeout after one run; GLib then calls the notifier below, which frees the job.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

std::shared_ptr<WindowLayer> linux_window_layer() {
  auto layer = std::make_shared<WindowLayer>();
  layer->apply_overlay = apply_input_overlay;
  layer->watch_composited = watch_composited;
  layer->watch_resolution = watch_resolution;
  layer->later = later;
  return layer;
}

}  // namespace tumbleden::pets
