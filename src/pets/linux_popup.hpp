#pragma once
// GTK only: the see-through windows the pets' layer puts over the desktop.
#include <gtk/gtk.h>

namespace tumbleden::pets {

// A hidden popup window that draws nothing, never takes the focus and stays off the taskbar;
// its input shape is the caller's.
GtkWidget* make_see_through_popup();

}  // namespace tumbleden::pets
