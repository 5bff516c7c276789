#pragma once
// The one place that runs menu, tray, hotkey and manager actions by their ids ("app:hide").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct CommandContext;

namespace desktop {

// A number inside an id: unsigned 32-bit decimal digits, an optional "+" before them, nothing else.
std::optional<std::uint32_t> parse_action_number(std::string_view text);

// Which of the six forms an id has, tested in this order; the first that matches decides.
struct MenuActionId {
  enum class Form { None, Summon, Buddy, Dnd, Habit, Pet, App };
  Form form = Form::None;
  std::string_view first;    // the key, the item, the instance id, or the whole "app:" id
  std::string_view second;   // a pet's action
  std::uint32_t number = 0;  // a habit's id
};
// "summon:<key>", "buddy:<item>", "dnd:<item>", "habit:<n>", "pet:<id>:<action>" split at the first
// ":" after "pet:", or an "app:" id. The parts point into the id.
MenuActionId parse_menu_action(std::string_view id);

// Ids that match no form, and items a known group does not list, are ignored without a word.
void run_menu_action(shell::App& app, std::string_view id);

// The hook of the program's own native menus (the tray's, a pet's): every clicked entry's id.
void on_menu_event(shell::App& app, const std::string& id);

// The manager page's short names ("hide", "quit", "dnd-1h", ...); anything else fails "unknown action".
Result<void> app_action(shell::App& app, std::string_view action);
Result<void> app_action_command(const CommandContext& ctx, std::string action);

// Closes every pet window, then tells the pages once.
void send_all_home(shell::App& app);

}  // namespace desktop
}  // namespace tumbleden
