#pragma once
// The one place that runs menu, tray, hotkey and manager actions by their ids ("app:hide").
#include <string_view>

#include "core/result.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct CommandContext;

namespace desktop {

// Ids that mean nothing (headers, status lines) or name what this version lacks are ignored.
void run_menu_action(shell::App& app, std::string_view id);

// The manager page's short names ("hide", "quit", "dnd-1h", ...); anything else fails "unknown action".
Result<void> app_action(shell::App& app, std::string_view action);
Result<void> app_action_command(const CommandContext& ctx, std::string action);

// Closes every pet window, then tells the pages once.
void send_all_home(shell::App& app);

}  // namespace desktop
}  // namespace tumbleden
