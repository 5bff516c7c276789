#pragma once
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace tumbleden {

struct AppContext;

// The shell's options as the program runs it: pages, policy, permissions, hooks. The slot receives
// the app handle once the shell has built it.
shell::ShellOptions shell_options(std::shared_ptr<const AppContext> context,
                                  std::vector<std::string> args = {"tumbleden"},
                                  std::shared_ptr<shell::App*> app = std::make_shared<shell::App*>(nullptr));

// What closing and destroying a window means, and what happens when the loop wants to end.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);
void handle_run_event(shell::App& app, shell::RunEvent& event);

// Builds the window shell and runs the program until it quits; answers the exit status.
int run(int argc, char** argv);

}  // namespace tumbleden
