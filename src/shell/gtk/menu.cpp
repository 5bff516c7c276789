// Native menus on GTK 3. Entries are built so that the indicator's D-Bus menu export sees the same
// things GTK shows: labels, images on GtkImageMenuItem. A shortcut is a dimmed label of its own at
// the end of its entry, written as the program writes shortcuts everywhere.
#include "shell/menu.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/hotkeys.hpp"

namespace tumbleden::shell {
namespace {

using gtk::on_main;

struct ItemData {
  std::shared_ptr<MenuHandler> handler;
  std::string id;
  bool is_check;
  bool checked;
};

void deliver_later(const ItemData& d) {
  struct Delivery {
    std::shared_ptr<MenuHandler> handler;
    std::string id;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* d = static_cast<Delivery*>(p);
        if (*d->handler) (*d->handler)(d->id);
        return G_SOURCE_REMOVE;
      },
      new Delivery{d.handler, d.id}, [](gpointer p) { delete static_cast<Delivery*>(p); });
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  if (d->is_check) {
    // GTK toggled the mark already; put the model's back (set_active re-emits "activate").
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activate), data);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), d->checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activate), data);
  }
  deliver_later(*d);
}

// The shortcut as the program writes it everywhere ("Ctrl+Alt+Shift+P"); GTK's own accelerator
// label would put Shift first.
std::string shortcut_text(const Shortcut& s, guint key) {
  std::string text;
  if (s.has(Modifier::Control)) text += "Ctrl+";
  if (s.has(Modifier::Alt)) text += "Alt+";
  if (s.has(Modifier::Shift)) text += "Shift+";
  if (s.has(Modifier::Super)) text += "Super+";
  gchar* name = gtk_accelerator_get_label(key, GdkModifierType(0));
  text += name;
  g_free(name);
  return text;
}

// The entry's label, alone or beside its shortcut.
GtkLabel* item_label(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_BOX(child)) {
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    child = parts ? GTK_WIDGET(parts->data) : nullptr;
    g_list_free(parts);
  }
  return GTK_IS_LABEL(child) ? GTK_LABEL(child) : nullptr;
}

// The shortcut goes at the end of the entry, dimmed as GTK dims its own. It also goes into the menu's
// accel group, not shown there: the indicator's D-Bus export reads an entry's shortcut from the
// closure its label finds in the group. The group is attached to no window, so the keys do nothing.
// The entry's shortcut and the GTK key it shows, or why it has none that can be shown.
Result<std::pair<Shortcut, guint>> accelerator_key(const MenuItem& m) {
  auto s = parse_shortcut(m.accelerator);
  if (!s) return Error{fmt::format("the accelerator of \"{}\" is not valid: {}", m.text, s.error())};
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(std::string(keysym_name(s->key)).c_str(), &key, &mods);
  if (key == 0) return Error{fmt::format("the accelerator of \"{}\" cannot be shown", m.text)};
  return std::pair{*s, key};
}

// Why an entry cannot be built, checked before any widget is made or changed.
Result<void> entry_problem(const MenuItem& m) {
  if (m.kind == MenuItem::Kind::Separator) return {};
  if (m.icon) {
    if (m.kind == MenuItem::Kind::Check)
      return Error{fmt::format("the check entry \"{}\" cannot have an icon", m.text)};
    const MenuIcon& icon = *m.icon;
    auto want = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (m.kind == MenuItem::Kind::Action && (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != want))
      return Error{fmt::format("the icon of \"{}\" has {} bytes for {}x{} pixels", m.text, icon.rgba.size(), icon.width,
                               icon.height)};
  }
  if (!m.accelerator.empty() && m.kind != MenuItem::Kind::Submenu) {
    if (auto key = accelerator_key(m); !key) return Error{key.error()};
  }
  for (const MenuItem& sub : m.items)
    if (auto r = entry_problem(sub); !r) return r;
  return {};
}

Result<void> set_accelerator(GtkWidget* item, GtkAccelGroup* group, const MenuItem& m) {
  auto found = accelerator_key(m);
  if (!found) return Error{found.error()};
  const auto& [shortcut, key] = *found;
  const Shortcut* s = &shortcut;
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (!GTK_IS_LABEL(label)) return Error{fmt::format("the accelerator of \"{}\" cannot be shown", m.text)};
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  g_object_ref(label);
  gtk_container_remove(GTK_CONTAINER(item), label);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  g_object_unref(label);
  GtkWidget* keys = gtk_label_new(shortcut_text(*s, key).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(keys), "dim-label");
  gtk_box_pack_end(GTK_BOX(row), keys, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(item), row);
  gtk_widget_show_all(row);
  GdkModifierType held{};
  if (s->has(Modifier::Control)) held = GdkModifierType(held | GDK_CONTROL_MASK);
  if (s->has(Modifier::Alt)) held = GdkModifierType(held | GDK_MOD1_MASK);
  if (s->has(Modifier::Shift)) held = GdkModifierType(held | GDK_SHIFT_MASK);
  if (s->has(Modifier::Super)) held = GdkModifierType(held | GDK_SUPER_MASK);
  gtk_widget_add_accelerator(item, "activate", group, key, held, GtkAccelFlags(0));
  // The entry's label would find that hidden accelerator and draw "-/-" for it; the export finds
  // it on the entry itself when the label has none.
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), nullptr);
  return {};
}

// An entry with its image; the icon's size was checked by entry_problem.
GtkWidget* icon_item(const MenuItem& m) {
  const MenuIcon& icon = *m.icon;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* item = gtk_image_menu_item_new_with_label(m.text.c_str());
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(pixbuf));
  gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(pixbuf);
  return item;
}

constexpr const char* kKeepKey = "tumbleden-keep";
constexpr const char* kItemKey = "tumbleden-item";

// Whether an entry can show another by changing in place: the same kind, image and shortcut.
bool same_kind(const MenuItem& a, const MenuItem& b) {
  return a.kind == b.kind && a.accelerator == b.accelerator && a.icon == b.icon;
}

// Whether two entries are the same one, kept where it is while entries come and go around it.
bool same_entry(const MenuItem& a, const MenuItem& b) {
  return same_kind(a, b) && a.id == b.id && (a.kind != MenuItem::Kind::Submenu || a.text == b.text);
}

std::vector<GtkWidget*> children_of(GtkWidget* shell) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

void drop_keep(gpointer p) { delete static_cast<std::shared_ptr<NativeMenu::Impl>*>(p); }

void on_deactivate(GtkMenuShell* menu, gpointer) {
  gpointer keep = g_object_steal_data(G_OBJECT(menu), kKeepKey);
  if (!keep) return;
  // Released after GTK has delivered the click that closed the menu ("activate" comes after this).
  g_idle_add_full(
      G_PRIORITY_LOW, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, keep, drop_keep);
}

}  // namespace

struct NativeMenu::Impl {
  GtkWidget* menu = nullptr;  // our own reference
  GtkAccelGroup* accels = nullptr;
  std::shared_ptr<MenuHandler> handler;
  std::vector<std::pair<std::string, GtkWidget*>> entries;
  MenuModel shown;  // what the entries show, texts set in place included

  // Only what differs is touched: each change is a property the indicator's export sends on, and an
  // entry added or removed is one the export adds or removes, where a new menu would make it drop
  // every entry and walk all of them again. Entries that are the same at both ends stay; those
  // between change in place where they can, else are replaced.
  void change(GtkWidget* shell, const std::vector<MenuItem>& now, const std::vector<MenuItem>& next) {
    const std::vector<GtkWidget*> items = children_of(shell);
    const std::size_t n = std::min(now.size(), items.size()), m = next.size();
    std::size_t head = 0, tail = 0;
    while (head < n && head < m && same_entry(now[head], next[head])) ++head;
    while (tail < n - head && tail < m - head && same_entry(now[n - 1 - tail], next[m - 1 - tail])) ++tail;
    for (std::size_t i = 0; i < head; ++i) change_entry(items[i], now[i], next[i]);
    const std::size_t old_mid = n - head - tail, new_mid = m - head - tail;
    for (std::size_t i = 0; i < std::max(old_mid, new_mid); ++i) {
      const std::size_t at = head + i;
      if (i < old_mid && i < new_mid && same_kind(now[at], next[at])) {
        change_entry(items[at], now[at], next[at]);
        continue;
      }
      if (i < old_mid) gtk_widget_destroy(items[at]);
      if (i < new_mid) gtk_menu_shell_insert(GTK_MENU_SHELL(shell), make_entry(next[at]), static_cast<gint>(at));
    }
    for (std::size_t i = 0; i < tail; ++i) change_entry(items[n - tail + i], now[n - tail + i], next[m - tail + i]);
  }

  void change_entry(GtkWidget* item, const MenuItem& a, const MenuItem& b) {
    if (b.kind == MenuItem::Kind::Separator) return;
    if (a.text != b.text)
      if (GtkLabel* label = item_label(item)) gtk_label_set_label(label, b.text.c_str());
    if (a.enabled != b.enabled) gtk_widget_set_sensitive(item, b.enabled);
    if (b.kind == MenuItem::Kind::Submenu) {
      change(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)), a.items, b.items);
    } else if (auto* d = static_cast<ItemData*>(g_object_get_data(G_OBJECT(item), kItemKey))) {
      d->id = b.id;
      d->checked = b.checked;
      if (b.kind == MenuItem::Kind::Check &&
          gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != static_cast<gboolean>(b.checked)) {
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activate), d);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), b.checked);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activate), d);
      }
    }
  }

  // The entries that report clicks, in menu order, as the widgets now stand.
  void list_entries(GtkWidget* shell) {
    for (GtkWidget* item : children_of(shell)) {
      if (GtkWidget* sub = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr)
        list_entries(sub);
      else if (auto* d = static_cast<ItemData*>(g_object_get_data(G_OBJECT(item), kItemKey)))
        entries.emplace_back(d->id, item);
    }
  }

  ~Impl() {
    if (!menu) return;
    struct Doomed {
      GtkWidget* menu;
      GtkAccelGroup* accels;
    };
    // The group goes after the menu: destroying the entries' labels lets go of their accelerators.
    auto destroy = [](gpointer p) -> gboolean {
      auto* d = static_cast<Doomed*>(p);
      gtk_widget_destroy(d->menu);
      g_object_unref(d->menu);
      if (d->accels) g_object_unref(d->accels);
      delete d;
      return G_SOURCE_REMOVE;
    };
    auto* doomed = new Doomed{menu, accels};
    // Widgets are destroyed on the main thread; this may be the last handle going on a worker.
    if (gtk::is_main_thread())
      destroy(doomed);
    else
      g_idle_add(destroy, doomed);
  }

  // A new entry, shown, not yet in a menu; entry_problem has passed it.
  GtkWidget* make_entry(const MenuItem& m) {
    GtkWidget* item = nullptr;
    switch (m.kind) {
      case MenuItem::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Submenu: {
        item = gtk_menu_item_new_with_label(m.text.c_str());
        GtkWidget* sub = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(sub), accels);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        for (const MenuItem& child : m.items) gtk_menu_shell_append(GTK_MENU_SHELL(sub), make_entry(child));
        break;
      }
      case MenuItem::Kind::Check:
        item = gtk_check_menu_item_new_with_label(m.text.c_str());
        // Before the handler is connected: set_active emits "activate".
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m.checked);
        break;
      case MenuItem::Kind::Action:
        item = m.icon ? icon_item(m) : gtk_menu_item_new_with_label(m.text.c_str());
        break;
    }
    gtk_widget_show(item);
    if (m.kind == MenuItem::Kind::Separator) return item;
    gtk_widget_set_sensitive(item, m.enabled);
    if (m.kind == MenuItem::Kind::Submenu) return item;
    if (!m.accelerator.empty()) (void)set_accelerator(item, accels, m);
    auto* data = new ItemData{handler, m.id, m.kind == MenuItem::Kind::Check, m.checked};
    g_object_set_data(G_OBJECT(item), kItemKey, data);
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_item_activate), data,
        [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags{});
    return item;
  }
};

NativeMenu::NativeMenu(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
NativeMenu::NativeMenu(NativeMenu&&) noexcept = default;
NativeMenu& NativeMenu::operator=(NativeMenu&&) noexcept = default;
NativeMenu::~NativeMenu() = default;

Result<NativeMenu> NativeMenu::build(const MenuModel& model, MenuHandler on_activate) {
  for (const MenuItem& m : model.items)
    if (auto r = entry_problem(m); !r) return Error{r.error()};
  auto impl = std::make_shared<Impl>();
  impl->handler = std::make_shared<MenuHandler>(std::move(on_activate));
  auto built = on_main([&]() -> Result<void> {
    impl->menu = gtk_menu_new();
    g_object_ref_sink(impl->menu);
    impl->accels = gtk_accel_group_new();
    gtk_menu_set_accel_group(GTK_MENU(impl->menu), impl->accels);
    g_signal_connect(impl->menu, "deactivate", G_CALLBACK(on_deactivate), nullptr);
    for (const MenuItem& m : model.items) gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), impl->make_entry(m));
    impl->list_entries(impl->menu);
    return Result<void>{};
  });
  if (!built) return Error{built.error()};
  impl->shown = model;
  return NativeMenu(std::move(impl));
}

// The model's entries with this id, at any depth.
void with_id(std::vector<MenuItem>& items, std::string_view id, const std::function<void(MenuItem&)>& f) {
  for (MenuItem& m : items) {
    if (m.kind == MenuItem::Kind::Submenu) with_id(m.items, id, f);
    if (m.kind != MenuItem::Kind::Submenu && m.kind != MenuItem::Kind::Separator && m.id == id) f(m);
  }
}

bool NativeMenu::set_item_text(std::string_view id, const std::string& text) {
  return on_main([&] {
    bool found = false;
    for (auto& [entry_id, item] : impl_->entries) {
      if (entry_id != id) continue;
      if (GtkLabel* label = item_label(item)) gtk_label_set_label(label, text.c_str());
      found = true;
    }
    with_id(impl_->shown.items, id, [&](MenuItem& m) { m.text = text; });
    return found;
  });
}

bool NativeMenu::update(const MenuModel& model) {
  return on_main([&] {
    for (const MenuItem& m : model.items)
      if (!entry_problem(m)) return false;
    impl_->change(impl_->menu, impl_->shown.items, model.items);
    impl_->shown = model;
    impl_->entries.clear();
    impl_->list_entries(impl_->menu);
    return true;
  });
}

Result<void> NativeMenu::popup_at_pointer(Window* over_window) {
  return on_main([&]() -> Result<void> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error{"there is no display"};
    auto* over = over_window ? static_cast<GtkWindow*>(over_window->native_handle()) : nullptr;
    GdkWindow* anchor = over ? gtk_widget_get_window(GTK_WIDGET(over)) : nullptr;
    if (!anchor) anchor = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkRectangle at{0, 0, 1, 1};
    if (pointer) gdk_window_get_device_position(anchor, pointer, &at.x, &at.y, nullptr);
    GtkMenu* menu = GTK_MENU(impl_->menu);
    if (over) gtk_menu_set_screen(menu, gtk_window_get_screen(over));
    // The shown menu keeps itself alive until it closes (see on_deactivate).
    g_object_set_data_full(G_OBJECT(menu), kKeepKey, new std::shared_ptr<Impl>(impl_), drop_keep);
    // Asked for by a page, not by a click: GTK wants a trigger event for the device and time anyway.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
      trigger = gdk_event_new(GDK_NOTHING);
      if (pointer) gdk_event_set_device(trigger, pointer);
    }
    gtk_menu_popup_at_rect(menu, anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(impl_->menu)) {
      drop_keep(g_object_steal_data(G_OBJECT(menu), kKeepKey));
      return Error{"the menu could not be shown (the pointer is taken by another program)"};
    }
    return {};
  });
}

void* NativeMenu::native_handle() const { return impl_->menu; }

Result<void> popup_menu_at_pointer(const MenuModel& model, MenuHandler on_activate, Window* over) {
  auto menu = NativeMenu::build(model, std::move(on_activate));
  if (!menu) return Error{menu.error()};
  return menu->popup_at_pointer(over);
}

}  // namespace tumbleden::shell
