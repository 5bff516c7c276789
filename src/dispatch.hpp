#pragma once
// Routes every page command by name to its handler.
#include "shell/ipc.hpp"

namespace tumbleden {
namespace shell {
class App;
}

// False when no command has that name; the shell then answers "Command {} not found".
bool dispatch_command(shell::App& app, shell::Invoke& call);

}  // namespace tumbleden
