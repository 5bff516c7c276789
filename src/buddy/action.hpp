#pragma once
// The day companion's actions that this build carries out: adding a task, a reminder, a countdown
// timer and a drink; the message itself reads all 40 kinds.
#include <cstdint>
#include <string>
#include <variant>

#include "buddy/buddy.hpp"
#include "buddy/clock.hpp"
#include "buddy/day.hpp"
#include "buddy/message.hpp"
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

Result<BuddyAction> read_arg(const json::Json& value, ArgTag<BuddyAction>);

// Checks and applies one action to the book; on failure the book is unchanged. Kinds this build does
// not carry out yet fail with a sentence saying so.
Result<void> apply_buddy_action(BuddyBook& book, const BuddyAction& action, const ClockSnapshot& clock);

// Rolls the day, applies the action, saves buddy.json, sends "buddy-changed" with the Today view,
// refreshes the tray, and answers the view.
Result<json::Json> run_buddy_action(shell::App& app, const BuddyAction& action);

// Page command buddy_action {action}.
Result<json::Json> buddy_action(const CommandContext& ctx, BuddyAction action);

}  // namespace tumbleden::buddy
