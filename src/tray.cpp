#include "tray.hpp"

namespace tumbleden {

// There is no tray icon yet, so there is no menu to bring up to date.
void rebuild_tray_menu(shell::App&) {}

}  // namespace tumbleden

namespace tumbleden {

bool tray_is_shown(shell::App&) { return false; }

}  // namespace tumbleden
