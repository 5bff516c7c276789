#include "desktop/tray.hpp"

namespace tumbleden {

// There is no tray icon yet, so there is no menu to bring up to date.
void rebuild_tray_menu(shell::App&) {}

bool tray_is_shown(shell::App&) { return false; }

// The tray menu is not built yet; without an icon the manager window stays the way in.
bool create_tray_icon(shell::App&) { return false; }

}  // namespace tumbleden
