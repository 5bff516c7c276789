#pragma once
// The notch page's commands: its start, its size, and what the user does on the island.
#include <memory>
#include <optional>
#include <string>

#include "base/args.hpp"
#include "pages/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::commands {

// The argument `action` of notch_action, tagged by "type"; other keys are ignored.
struct NotchAction {
  enum class Type { Open, Close, Hold, OpenApp, Reopen };
  Type type = Type::Open;
  bool on = false;                 // hold
  std::optional<std::string> tab;  // openApp
};
Result<NotchAction> read_notch_action(const json::Json& value);
Result<NotchAction> read_arg(const json::Json& value, ArgTag<NotchAction>);

// Null while the island is down (the channel is not kept); else {"view", "motion"}.
json::Json notch_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel);
// The size the page needs and the width of the shape it draws; numbers that are not finite or
// not a size do nothing.
void notch_fit(const CommandContext& ctx, double w, double h, double band);
void notch_action(const CommandContext& ctx, NotchAction action);

}  // namespace tumbleden::commands
