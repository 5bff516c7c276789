#pragma once
// The flyout page's commands: its start, its placing, and what the user does in it.
#include <cstdint>
#include <memory>

#include "base/args.hpp"
#include "pages/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::commands {

// The argument `action` of flyout_action, tagged by "type" with no other field.
enum class FlyoutAction { Close, Blur, OpenToday, TaskbarSettings, CloseTip };
Result<FlyoutAction> read_flyout_action(const json::Json& value);
Result<FlyoutAction> read_arg(const json::Json& value, ArgTag<FlyoutAction>);

// Keeps the page's channel; when the flyout is shown, sends it "open".
void flyout_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel);
// Places the window for content h points tall; true when this call showed it. Waits for the main
// thread, so it runs on the blocking pool.
json::Json flyout_fit(const CommandContext& ctx, std::uint32_t seq, double h);
void flyout_action(const CommandContext& ctx, FlyoutAction action);

}  // namespace tumbleden::commands
