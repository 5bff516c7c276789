#pragma once
#include <memory>

#include "shell/shell.hpp"

namespace tumbleden {

struct AppContext;

// The shell's options as the program runs it: pages, policy, permissions, hooks. The slot receives
// the app handle once the shell has built it.
shell::ShellOptions shell_options(std::shared_ptr<const AppContext> context,
                                  std::shared_ptr<shell::App*> app = std::make_shared<shell::App*>(nullptr));

// Builds the window shell and runs the program until it quits; answers the exit status.
int run(int argc, char** argv);

}  // namespace tumbleden
