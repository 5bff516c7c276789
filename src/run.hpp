#pragma once
#include <memory>

#include "shell/shell.hpp"

namespace tumbleden {

struct AppContext;

// The shell's options as the program runs it: pages, policy, permissions, hooks.
shell::ShellOptions shell_options(std::shared_ptr<const AppContext> context);

// Builds the window shell and runs the program until it quits; answers the exit status.
int run(int argc, char** argv);

}  // namespace tumbleden
