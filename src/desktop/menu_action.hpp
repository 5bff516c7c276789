#pragma once
// The one place that runs menu, tray and hotkey actions by their ids.
#include <string_view>

namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

// "app:quit" ends the program with code 0, "app:hide" and "app:pause" flip those run flags;
// ids of things not built yet are ignored.
void run_menu_action(shell::App& app, std::string_view id);

}  // namespace desktop
}  // namespace tumbleden
