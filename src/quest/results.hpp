#pragma once
// What the game's commands answer besides the game view: the result of a game action, and the last
// entries of a battle's result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "quest/items.hpp"

namespace tumbleden::game {

// A stone given or made: colour 0..6, size 1..4.
struct Stone {
  std::uint8_t colour = 0;
  std::uint8_t size = 0;
  bool operator==(const Stone&) const = default;
};

// A monster-book rank a battle reached.
struct RankReached {
  std::string kind;
  std::uint32_t rank = 0;
  bool operator==(const RankReached&) const = default;
};

// The answer of a game action that took, besides the view. An arm fills its own keys; the frame fills
// account_up and unlocks.
struct ActionResult {
  double gold = 0;  // given (positive) or taken
  std::optional<Item> item;  // the item concerned, after the action
  std::uint32_t xp = 0;
  std::optional<std::uint32_t> account_up;  // the new account level when it rose
  std::vector<std::string> unlocks;          // milestones passed by that rise, repeats kept
  std::optional<bool> enhanced;              // enhance only
  std::optional<Stone> made;
  std::uint32_t made_count = 0;
  std::optional<Stone> stone;  // found
  std::int32_t ore = 0;
  std::optional<std::uint8_t> rolled;  // a reforge's quality roll
  double sold = 0;                     // gold for a found item sold because the bag was full
  bool chest_filled = false;
  bool streak_up = false;
  bool lucky = false;
  std::optional<json::Json> mine;  // what a mine order did, as its writer wrote it
};

// The result object with its 17 keys in their fixed order, view first; a gold or sold that is not
// finite is null.
json::Json write_action_result(const ActionResult& result, json::Json view);

// A battle result's last entries, in this order: "stones" [{colour, size}], "ranks" [{kind, rank}]
// and "view".
void add_battle_entries(json::Json& result, const std::vector<Stone>& stones, const std::vector<RankReached>& ranks,
                        json::Json view);

}  // namespace tumbleden::game
