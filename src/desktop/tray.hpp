#pragma once
// The tray icon and its menu.
namespace tumbleden {
namespace shell {
class App;
}

// Rebuilds the tray menu when its content changed; failures are its own to log.
void rebuild_tray_menu(shell::App& app);

// Adds the tray icon with its first menu; false (and logged) when it could not be added.
bool create_tray_icon(shell::App& app);

// Whether the tray icon is there for the user to come back through.
bool tray_is_shown(shell::App& app);

}  // namespace tumbleden
