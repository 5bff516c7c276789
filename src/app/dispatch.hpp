#pragma once
// The command dispatcher: routes every page command by name to its handler, from the program's
// command table. How a handler is written is pages/command.hpp.
#include <memory>
#include <string_view>
#include <vector>

#include "pages/command.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tumbleden {

inline constexpr std::string_view kDispatchTarget = "tumbleden_lib::dispatch";

// False when no command has that name (the call is left unanswered; the shell then answers
// "Command {} not found"). Otherwise the call has been answered, or a task that answers it has
// been started.
bool dispatch_command(shell::App& app, shell::Invoke& call);

// The command table, for tests and the dispatcher.
const std::vector<Command>& command_table();

// Runs one command of a table the way dispatch_command runs the program's own.
void run_command(const Command& command, shell::App& app, std::shared_ptr<AppState> state, shell::Invoke& call);

}  // namespace tumbleden
