#include "commands/manager.hpp"

#include "shell/app.hpp"

namespace tumbleden::commands {

json::Json manager_ready(shell::App& app) {
  if (auto w = app.window("manager")) {
    w->show();
    w->set_focus();
  }
  return nullptr;
}

}  // namespace tumbleden::commands
