#pragma once
// The change events that read the program's state: the library, the trash, the settings, the tab to
// open. What every folder may send is pages/events.hpp.
#include <string>

#include "pages/events.hpp"

namespace tumbleden {

namespace shell {
class App;
}

void emit_open_tab(shell::App& app, std::string tab);
void emit_library_changed(shell::App& app);
void emit_trash_changed(shell::App& app);
// Saves settings.json from the current settings and sends them as "settings-changed".
void save_and_broadcast_settings(shell::App& app);

}  // namespace tumbleden
