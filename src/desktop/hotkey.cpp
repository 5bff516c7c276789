/*
 * Registers two fixed global shortcuts, one per HotkeyKind, and runs their actions. apply_hotkey
 * switches one on or off and stores the outcome in that kind's error slot. Presses come back
 * through on_global_hotkey, which tells the two apart by comparing with the same default_hotkey
 * values used to register them.
 */
#include "desktop/hotkey.hpp"

#include <cstdlib>
#include <string_view>

#include "app/run_state.hpp"
#include "app/state.hpp"
#include "desktop/capture.hpp"
#include "desktop/menu_action.hpp"
#include "pets/pets.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::desktop {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib::hotkey";

// The first two texts must name the same keys: one is parsed and registered, the other appears in
// the error message.
struct Fixed {
  std::string_view accelerator;
  std::string_view shown;
  std::string_view name;
};

constexpr Fixed fixed(HotkeyKind kind) {
  return kind == HotkeyKind::Hide ? Fixed{"Control+Alt+Shift+P", "Ctrl+Alt+Shift+P", "Hide"}
                                  : Fixed{"Control+Alt+Shift+N", "Ctrl+Alt+Shift+N", "Capture"};
}

}  // namespace

shell::Shortcut default_hotkey(HotkeyKind kind) {
  Result<shell::Shortcut> s = shell::parse_shortcut(fixed(kind).accelerator);
  if (!s) std::abort();  // the two texts are constants that always parse
  return *s;
}

void apply_hotkey(shell::App& app, HotkeyKind kind, bool on) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const shell::Shortcut shortcut = default_hotkey(kind);
  auto shortcuts = app.try_state<shell::GlobalShortcuts>();
  // Done for on and off alike, so switching on twice does not register the shortcut a second time.
  if (shortcuts && shortcuts->is_registered(shortcut)) (void)shortcuts->unregister_shortcut(shortcut);

  std::optional<std::string> outcome;
  if (on) {
    if (pets::detect_wayland_once()) {
      outcome = "Global shortcuts don't work under Wayland.";
    } else {
      // The callback keeps a reference to app, which must outlive the registration.
      Result<void> r =
          shortcuts ? shortcuts->register_shortcut(shortcut, [&app](const shell::Shortcut& s,
                                                                    shell::KeyState k) { on_global_hotkey(app, s, k); })
                    : Result<void>(make_error("no global-shortcut component"));
      if (!r) {
        log::error(kTarget, "could not register the {} hotkey: {}", fixed(kind).name, r.error());
        outcome = fmt::format("Another app is already using {}.", fixed(kind).shown);
      }
    }
  }
  // Written on every call, so a success or switching off clears an earlier error.
  auto& slot = kind == HotkeyKind::Hide ? state->hotkey_error : state->capture_hotkey_error;
  *slot.lock() = std::move(outcome);
  // Comes after the slot is written and unlocked, so listeners can read the new outcome.
  emit_run_state_changed(app);
}

void on_global_hotkey(shell::App& app, const shell::Shortcut& shortcut, shell::KeyState state) {
  // Without this, a key release would toggle capture again.
  if (state != shell::KeyState::Pressed) return;
  if (shortcut == default_hotkey(HotkeyKind::Hide)) {
    run_menu_action(app, "app:hide");
  } else if (shortcut == default_hotkey(HotkeyKind::Capture)) {
    toggle_capture(app);
  }
}

}  // namespace tumbleden::desktop
