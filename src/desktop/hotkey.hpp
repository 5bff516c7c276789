#pragma once
// The two fixed global shortcuts: hide or show the pets, and the quick-capture box.
#include <string>

#include "shell/hotkeys.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

enum class HotkeyKind { Hide = 0, Capture = 1 };

shell::Shortcut default_hotkey(HotkeyKind kind);

// Registers the kind's shortcut (on) or releases it (off); the outcome lands in the run state's
// error text for that kind and "run-state-changed" is sent. Never fails its caller.
void apply_hotkey(shell::App& app, HotkeyKind kind, bool on);

// The handler of every registered shortcut; only presses act.
void on_global_hotkey(shell::App& app, const shell::Shortcut& shortcut, shell::KeyState state);

}  // namespace desktop
}  // namespace tumbleden
