// Global shortcuts as passive key grabs on the X11 root window. libX11 is loaded at run time (GDK
// has it loaded already under X11); key events arrive through a GDK filter on the root window.
#include "shell/hotkeys.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/gtk/main_thread.hpp"

namespace tumbleden::shell {
namespace {

using gtk::on_main;

// Entry points looked up in libX11 at run time. load_xlib hands out this table only with every
// pointer filled, so callers need no null checks.
struct XLib {
  int (*grab_key)(Display*, int, unsigned, Window, Bool, int, int);
  int (*ungrab_key)(Display*, int, unsigned, Window);
  KeySym (*string_to_keysym)(const char*);
  KeyCode (*keysym_to_keycode)(Display*, KeySym);
  XModifierKeymap* (*get_modifier_mapping)(Display*);
  int (*free_modifiermap)(XModifierKeymap*);
};

// Fn is deduced from the field passed in, so the looked-up address takes the signature declared in
// XLib; a mismatch there would go unnoticed by the compiler.
template <class Fn>
bool resolve(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// The static initializer runs once, even with several threads calling, and its result is kept,
// failure included: a failed load is not tried again. The library is never closed, so the pointers
// stay valid.
Result<XLib> load_xlib() {
  static const Result<XLib> loaded = []() -> Result<XLib> {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return Error{fmt::format("libX11 could not be loaded: {}", dlerror())};
    XLib x{};
    if (!resolve(lib, "XGrabKey", x.grab_key) || !resolve(lib, "XUngrabKey", x.ungrab_key) ||
        !resolve(lib, "XStringToKeysym", x.string_to_keysym) ||
        !resolve(lib, "XKeysymToKeycode", x.keysym_to_keycode) ||
        !resolve(lib, "XGetModifierMapping", x.get_modifier_mapping) ||
        !resolve(lib, "XFreeModifiermap", x.free_modifiermap))
      return Error{"libX11 lacks the key-grab functions"};
    return x;
  }();
  return loaded;
}

// The X modifier bits that the keyboard map gives Alt, Super and the two locks besides Caps Lock.
struct ModifierMasks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = Mod2Mask;
  unsigned scroll_lock = 0;
};

// Reads which modifier bit each key sits on, since the keyboard map decides that. If there is no
// map the defaults stand; if only a key is missing, Alt and Super keep their defaults while the
// locks become 0, meaning no such bit.
ModifierMasks modifier_masks(const XLib& x, Display* d) {
  ModifierMasks m;
  XModifierKeymap* map = x.get_modifier_mapping(d);
  if (!map) return m;
  auto mask_of = [&](const char* keysym_name) -> std::optional<unsigned> {
    KeyCode code = x.keysym_to_keycode(d, x.string_to_keysym(keysym_name));
    // Unused slots of the map hold keycode 0, so a key the keyboard lacks would otherwise match an
    // empty slot.
    if (code == 0) return std::nullopt;
    // The map is eight rows of max_keypermod keycodes, and the row index is the bit number: a key
    // found in row 3 gives 1 << 3 = 8, which is Mod1Mask.
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
    return std::nullopt;
  };
  m.alt = mask_of("Alt_L").value_or(m.alt);
  m.super = mask_of("Super_L").value_or(m.super);
  m.num_lock = mask_of("Num_Lock").value_or(0);
  m.scroll_lock = mask_of("Scroll_Lock").value_or(0);
  x.free_modifiermap(map);
  return m;
}

// One registered shortcut with what is needed to recognise its events and to release exactly the
// combinations that were grabbed, even if the keyboard map changes later.
struct Grab {
  Shortcut shortcut;
  std::shared_ptr<ShortcutHandler> handler;
  int keycode;
  unsigned mods;     // the wanted X modifier bits
  unsigned checked;  // the bits compared in an event (Shift, Control, Alt, Super)
  std::vector<unsigned> lock_combos;
  // True from the first matching press until the key's release; it holds back repeats and lets a
  // release through only after a press.
  bool down = false;
};

class X11Shortcuts final : public GlobalShortcuts {
 public:
  using GlobalShortcuts::register_shortcut;
  using GlobalShortcuts::unregister_shortcut;

  // The filter holds a plain pointer to this object, so it must be gone before the object is.
  // on_main waits for the work, which makes capturing by reference sound.
  ~X11Shortcuts() override {
    on_main([&] {
      for (auto& g : grabs_) ungrab(g);
      grabs_.clear();
      remove_filter();
    });
  }

  // Turns the shortcut into a keycode and modifier bits, grabs it under each lock combination, and
  // records it only once all the grabs succeeded. A failure leaves grabs_ as it was.
  Result<void> register_shortcut(const Shortcut& s, ShortcutHandler handler) override {
    return on_main([&]() -> Result<void> {
      if (find(s)) return Error{fmt::format("the shortcut {} is already registered", s.to_string())};
      GdkDisplay* display = gdk_display_get_default();
      if (!display || !GDK_IS_X11_DISPLAY(display))
        return Error{"global shortcuts need an X11 display, and this session has none"};
      auto x = load_xlib();
      if (!x) return Error{x.error()};
      x_ = *x;
      display_ = display;
      Display* xd = gdk_x11_display_get_xdisplay(display);

      std::string keysym_text(keysym_name(s.key));
      KeySym keysym = keysym_text.empty() ? NoSymbol : x_.string_to_keysym(keysym_text.c_str());
      if (keysym == NoSymbol) return Error{fmt::format("the key {} has no X11 key symbol", s.key)};
      int keycode = x_.keysym_to_keycode(xd, keysym);
      // Keycode 0 must not reach XGrabKey, where it means any key.
      if (keycode == 0) return Error{fmt::format("the key {} is not on this keyboard", s.key)};

      ModifierMasks masks = modifier_masks(x_, xd);
      Grab g{s, std::make_shared<ShortcutHandler>(std::move(handler)), keycode,
             0, ShiftMask | ControlMask | masks.alt | masks.super,     {}};
      if (s.has(Modifier::Shift)) g.mods |= ShiftMask;
      if (s.has(Modifier::Control)) g.mods |= ControlMask;
      if (s.has(Modifier::Alt)) g.mods |= masks.alt;
      if (s.has(Modifier::Super)) g.mods |= masks.super;
      // The grab must hold whatever locks are on, so grab every combination of them.
      std::vector<unsigned> locks{LockMask};
      // A zero mask or two locks sharing a bit would only repeat combinations, so both are
      // dropped.
      for (unsigned l : {masks.num_lock, masks.scroll_lock})
        if (l && std::find(locks.begin(), locks.end(), l) == locks.end()) locks.push_back(l);
      // Each bit of subset switches one lock on. With Caps Lock at 2 and Num Lock at 16 the
      // combinations are 0, 2, 16 and 18; a third distinct lock makes eight.
      for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned combo = 0;
        for (std::size_t i = 0; i < locks.size(); ++i)
          if (subset & (1u << i)) combo |= locks[i];
        g.lock_combos.push_back(combo);
      }

      Window root = gdk_x11_get_default_root_xwindow();
      // Without the trap, a refused grab would reach GDK's X error handler, which ends the
      // program. Grab errors arrive asynchronously; popping the trap waits for the server, so
      // error covers the whole loop.
      gdk_x11_display_error_trap_push(display);
      for (unsigned combo : g.lock_combos)
        x_.grab_key(xd, keycode, g.mods | combo, root, False, GrabModeAsync, GrabModeAsync);
      int error = gdk_x11_display_error_trap_pop(display);
      if (error) {
        // Some combinations may have been granted before one was refused, so all are let go.
        ungrab(g);
        if (error == BadAccess) return Error{fmt::format("the shortcut {} is already taken", s.to_string())};
        return Error{fmt::format("the shortcut {} could not be grabbed (X error {})", s.to_string(), error)};
      }
      add_filter();
      grabs_.push_back(std::move(g));
      return {};
    });
  }

  Result<void> unregister_shortcut(const Shortcut& s) override {
    return on_main([&]() -> Result<void> {
      for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        if (it->shortcut != s) continue;
        ungrab(*it);
        grabs_.erase(it);
        // The filter stays only while there are grabs; the next registration adds it again.
        if (grabs_.empty()) remove_filter();
        return {};
      }
      return Error{fmt::format("the shortcut {} is not registered", s.to_string())};
    });
  }

  bool is_registered(const Shortcut& s) const override {
    return on_main([&] { return find(s) != nullptr; });
  }

  void unregister_all() override {
    on_main([&] {
      for (auto& g : grabs_) ungrab(g);
      grabs_.clear();
      remove_filter();
    });
  }

 private:
  // The pointer is into grabs_, so it holds only until that vector next changes.
  const Grab* find(const Shortcut& s) const {
    for (const auto& g : grabs_)
      if (g.shortcut == s) return &g;
    return nullptr;
  }

  // Needs display_ and x_, which are set before any Grab exists. Releasing a combination that was
  // never granted does no harm, which the failure path of register_shortcut relies on.
  void ungrab(const Grab& g) {
    Display* xd = gdk_x11_display_get_xdisplay(display_);
    Window root = gdk_x11_get_default_root_xwindow();
    gdk_x11_display_error_trap_push(display_);
    for (unsigned combo : g.lock_combos) x_.ungrab_key(xd, g.keycode, g.mods | combo, root);
    // Synchronously: another program may grab the keys as soon as this returns.
    gdk_x11_display_error_trap_pop_ignored(display_);
    gdk_display_sync(display_);
  }

  // The flag pairs one add with one remove, however many shortcuts share the filter.
  void add_filter() {
    if (filtering_) return;
    gdk_window_add_filter(gdk_get_default_root_window(), &X11Shortcuts::filter, this);
    filtering_ = true;
  }
  void remove_filter() {
    if (!filtering_) return;
    gdk_window_remove_filter(gdk_get_default_root_window(), &X11Shortcuts::filter, this);
    filtering_ = false;
  }

  // Runs on the main thread for events on the root window. Lock bits lie outside checked and so
  // drop out: for Ctrl+Alt with the default masks, mods is 4 | 8 = 12 and checked is 77; with Num
  // Lock on the state is 28, and 28 & 77 is 12. Holding Shift too gives 13, no match.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    auto* e = static_cast<XEvent*>(native);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& k = e->xkey;
    for (auto& g : self->grabs_) {
      if (static_cast<int>(k.keycode) != g.keycode) continue;
      std::optional<KeyState> state;
      if (e->type == KeyPress && (k.state & g.checked) == g.mods) {
        // Held keys repeat presses; report the first only.
        if (!g.down) state = KeyState::Pressed;
        g.down = true;
      } else if (e->type == KeyRelease && g.down) {
        // Matched by key alone: the modifiers may have been let go first.
        g.down = false;
        state = KeyState::Released;
      } else {
        // Another grab may use the same key with other modifiers, so the search goes on.
        continue;
      }
      if (state) {
        // Copies: the handler may unregister this very shortcut.
        Shortcut shortcut = g.shortcut;
        auto handler = g.handler;
        if (*handler) (*handler)(shortcut, *state);
      }
      // The handler may have erased this grab, so g must not be touched after the call, nor the
      // loop continued. Swallowed repeats end here too, keeping them from GDK.
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  XLib x_{};
  GdkDisplay* display_ = nullptr;
  std::vector<Grab> grabs_;
  bool filtering_ = false;
};

}  // namespace

// Construction touches neither libX11 nor the display; a session without X11 shows up as an error
// from register_shortcut.
std::unique_ptr<GlobalShortcuts> make_global_shortcuts() { return std::make_unique<X11Shortcuts>(); }

}  // namespace tumbleden::shell
