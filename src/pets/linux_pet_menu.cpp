#include "pets/linux_pet_menu.hpp"

#include <algorithm>

#include <gtk/gtk.h>

namespace tumbleden::pets {
namespace {

gboolean draw_nothing(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// A see-through popup window, made on first use and kept for later menus.
GtkWidget* cover_window() {
  static GtkWidget* window = [] {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
    GdkScreen* screen = gtk_widget_get_screen(w);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w, rgba);
    gtk_widget_set_app_paintable(w, TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
    g_signal_connect(w, "draw", G_CALLBACK(draw_nothing), nullptr);
    return w;
  }();
  return window;
}

}  // namespace

std::shared_ptr<PetMenuDesk> linux_pet_menu() {
  auto desk = std::make_shared<PetMenuDesk>();
  desk->popup = shell::popup_menu_at_pointer;
  desk->show_cover = [](int x, int y, int w, int h) {
    GtkWidget* window = cover_window();
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_resize(GTK_WINDOW(window), std::max(w, 1), std::max(h, 1));
    gtk_widget_show(window);
  };
  desk->hide_cover = [] { gtk_widget_hide(cover_window()); };
  return desk;
}

}  // namespace tumbleden::pets
