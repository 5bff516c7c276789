#pragma once
// Native menus: a value model the program builds and compares, and its GTK form.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace tumbleden::shell {

// An entry's own image, tightly packed RGBA rows.
struct MenuIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const MenuIcon&) const = default;
};

struct MenuItem {
  enum class Kind { Action, Check, Submenu, Separator };

  Kind kind = Kind::Action;
  std::string id;  // what activation reports; Action and Check only
  std::string text;
  bool enabled = true;
  bool checked = false;          // Check only
  std::string accelerator;       // shown only, as a shortcut string ("Control+Alt+Shift+N"); empty: none
  std::optional<MenuIcon> icon;  // Action only
  std::vector<MenuItem> items;   // Submenu only

  static MenuItem action(std::string id, std::string text, bool enabled = true) {
    MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.enabled = enabled;
    return m;
  }
  static MenuItem check(std::string id, std::string text, bool checked, bool enabled = true) {
    MenuItem m = action(std::move(id), std::move(text), enabled);
    m.kind = Kind::Check;
    m.checked = checked;
    return m;
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> items) {
    MenuItem m;
    m.kind = Kind::Submenu;
    m.text = std::move(text);
    m.items = std::move(items);
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
  }

  bool operator==(const MenuItem&) const = default;
};

struct MenuModel {
  std::vector<MenuItem> items;
  bool operator==(const MenuModel&) const = default;
};

// Called on the main thread with the id of the activated Action or Check entry, after GTK is done
// with the click (the handler may replace or drop the menu).
using MenuHandler = std::function<void(const std::string& id)>;

// A GtkMenu built from a model. Check marks always show the model: a click does not toggle them,
// the next model does. Methods may be called from any thread; GTK work runs on the main thread.
class NativeMenu {
 public:
  struct Impl;

  // Fails with a text naming the entry that could not be built (a bad icon or accelerator).
  static Result<NativeMenu> build(const MenuModel& model, MenuHandler on_activate);

  NativeMenu(NativeMenu&&) noexcept;
  NativeMenu& operator=(NativeMenu&&) noexcept;
  ~NativeMenu();

  // Replaces the text of every entry with this id in place, without a rebuild. False when none has it.
  bool set_item_text(std::string_view id, const std::string& text);

  // Makes the menu show the model by changing the entries shown: texts, ids, marks and enabled states
  // in place, entries added or removed where the models differ. False, with nothing changed, when
  // an entry of the model cannot be built (build says why).
  bool update(const MenuModel& model);

  // Pops the menu up at the pointer, over this window when one is given. The menu stays alive while
  // it is shown, even when this handle goes.
  Result<void> popup_at_pointer(Window* over = nullptr);

  // The GtkMenu*, for the shell's GTK code and tests.
  void* native_handle() const;

 private:
  explicit NativeMenu(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Builds the menu and pops it up at the pointer; the menu lives until it is closed.
Result<void> popup_menu_at_pointer(const MenuModel& model, MenuHandler on_activate, Window* over = nullptr);

}  // namespace tumbleden::shell
