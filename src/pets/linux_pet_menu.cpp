#include "pets/linux_pet_menu.hpp"

#include <algorithm>

#include <gtk/gtk.h>

#include "pets/linux_popup.hpp"

namespace tumbleden::pets {
namespace {

// A see-through popup window, made on first use and kept for later menus.
GtkWidget* cover_window() {
  static GtkWidget* window = make_see_through_popup();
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
