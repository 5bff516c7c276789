#pragma once
// Applying the settings to the parts of the program that keep state of their own.
#include <optional>
#include <string>

#include "settings/settings.hpp"

namespace tumbleden {

namespace shell {
class App;
}

// Makes a change of the settings take effect (old: none at start-up). Main thread; the caller
// holds no lock and calls save_and_broadcast_settings afterwards.
void apply_settings(shell::App& app, const std::optional<Settings>& old_settings, const Settings& new_settings);

// Switches launch at login; a failure is logged, shown to the user, and the switch set back.
void apply_launch_at_login(shell::App& app, bool on);

}  // namespace tumbleden
