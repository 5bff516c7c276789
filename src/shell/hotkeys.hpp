#pragma once
// Global shortcuts: key combinations that work while another program has the focus.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tumbleden::shell {

enum class Modifier : std::uint8_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };

constexpr std::uint8_t operator|(Modifier a, Modifier b) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr std::uint8_t operator|(std::uint8_t a, Modifier b) {
  return static_cast<std::uint8_t>(a | static_cast<std::uint8_t>(b));
}

struct Shortcut {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::string key;             // canonical key name: "P", "F4", "Space", "PageUp", ...

  bool has(Modifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
  // "Control+Alt+Shift+Super+P", modifiers in that order.
  std::string to_string() const;
  bool operator==(const Shortcut&) const = default;
};

// Parses "Control+Alt+Shift+P", "Ctrl+Alt+Super+N", "CmdOrCtrl+Shift+K", "Alt+F4", "Shift+Space".
// Modifier and key names are matched ignoring case; the key comes last.
Result<Shortcut> parse_shortcut(std::string_view accelerator);

// The X keysym name of a canonical key name ("P" -> "p", "PageUp" -> "Prior"); empty when unknown.
// GDK key names are the same.
std::string_view keysym_name(std::string_view key);

enum class KeyState { Pressed, Released };

using ShortcutHandler = std::function<void(const Shortcut&, KeyState)>;

// The global-shortcut component. Handlers run on the main thread. A key held down reports one press.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Fails with a text when the shortcut cannot be had (already taken by another program, already
  // registered here, no X11 display, ...).
  virtual Result<void> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
  virtual void unregister_all() = 0;

  Result<void> register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
    auto s = parse_shortcut(accelerator);
    if (!s) return Error{s.error()};
    return register_shortcut(*s, std::move(handler));
  }
  Result<void> unregister_shortcut(std::string_view accelerator) {
    auto s = parse_shortcut(accelerator);
    if (!s) return Error{s.error()};
    return unregister_shortcut(*s);
  }
};

// The X11 implementation (key grabs on the root window). Use it from the main thread, after GTK is
// initialised; other threads' calls are run there and waited for.
std::unique_ptr<GlobalShortcuts> make_global_shortcuts();

}  // namespace tumbleden::shell
