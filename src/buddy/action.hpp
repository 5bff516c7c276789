#pragma once
// The day companion's actions that this build carries out: adding a task, a reminder, a countdown
// timer and a drink. The book stays the file's JSON object, so members this build does not know
// survive every save.
#include <cstdint>
#include <string>
#include <variant>

#include "buddy/buddy.hpp"
#include "buddy/clock.hpp"
#include "core/args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tumbleden {
struct CommandContext;
struct Settings;
namespace shell {
class App;
}
}  // namespace tumbleden

namespace tumbleden::buddy {

struct AddReminder {
  std::string text;
  std::uint64_t due_at = 0;
};
struct Drink {
  std::uint32_t ml = 0;
};
struct TimerStart {
  std::uint32_t secs = 0;
  std::string label;
};
struct TodoAdd {
  std::string text;
};
using BuddyAction = std::variant<AddReminder, Drink, TimerStart, TodoAdd>;

// The message as pages send it: an object tagged by "type". Tags of actions this build does not
// carry out fail like any unknown tag, in the reader's words.
Result<BuddyAction> read_buddy_action(const json::Json& value);
Result<BuddyAction> read_arg(const json::Json& value, ArgTag<BuddyAction>);

// Moves the book to the clock's day when that day is later: the closing day goes to the history.
void roll_buddy_day(BuddyBook& book, const Settings& settings, const ClockSnapshot& clock);

// Checks and applies one action to the book; on failure the book is unchanged.
Result<void> apply_buddy_action(BuddyBook& book, const BuddyAction& action, const ClockSnapshot& clock);

// Rolls the day, applies the action, saves buddy.json and refreshes the tray. Answers null until
// the Today view exists.
Result<json::Json> run_buddy_action(shell::App& app, const BuddyAction& action);

// Page command buddy_action {action}.
Result<json::Json> buddy_action(const CommandContext& ctx, BuddyAction action);

}  // namespace tumbleden::buddy
