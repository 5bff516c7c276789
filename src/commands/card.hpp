#pragma once
// The card page's commands: its channel, the buttons of the hover view, and the measured height of a
// nudge bubble.
#include <cstdint>
#include <memory>

#include "base/args.hpp"
#include "pages/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/ipc.hpp"

namespace tumbleden::commands {

// `action` of card_action (and of the manager's care action): tagged by "type"; only "feed" has a
// field, `food`.
struct CardAction {
  enum class Type : std::uint8_t { Feed, Play, Sleep, Wake, Wave, Jump, Stay, Home, Open };
  enum class Food : std::uint8_t { Snack, Meal, Treat };
  Type type = Type::Wave;
  Food food = Food::Snack;  // for Feed
  bool operator==(const CardAction&) const = default;
};
Result<CardAction> read_card_action(const json::Json& value);
Result<CardAction> read_arg(const json::Json& value, ArgTag<CardAction>);

// The label's id: one leading "pet-" taken off, no more.
std::string_view pet_id_of(std::string_view label);

void card_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel);
void card_action(const CommandContext& ctx, CardAction action);
// The manager's Care panel: feed, play, nap or wake the pet out with this key (the first of its
// windows by instance id). Null, or the sentence to show.
Result<void> care_action(const CommandContext& ctx, std::string key, CardAction action);
void card_fit(const CommandContext& ctx, double height);

}  // namespace tumbleden::commands
