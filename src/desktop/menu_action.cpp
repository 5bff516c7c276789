#include "desktop/menu_action.hpp"

#include "run_state.hpp"
#include "shell/app.hpp"

namespace tumbleden::desktop {

void run_menu_action(shell::App& app, std::string_view id) {
  if (id == "app:quit") {
    app.exit(0);
  } else if (id == "app:hide") {
    toggle_hidden(app);
  } else if (id == "app:pause") {
    toggle_paused(app);
  }
}

}  // namespace tumbleden::desktop
