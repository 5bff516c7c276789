#pragma once
// The tray icon and its menu.
namespace tumbleden {
namespace shell {
class App;
}

// Rebuilds the tray menu when its content changed; failures are its own to log.
void rebuild_tray_menu(shell::App& app);

}  // namespace tumbleden
