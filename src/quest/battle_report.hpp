#pragma once
// What happened in a fight the Quest tab fought itself, as game_battle receives it under `report`:
// the foes knocked out, a flawless win, the special foe and its escape.
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "quest/settle.hpp"

namespace tumbleden::game {

struct BattleReport {
  std::vector<std::string> kills;  // each foe's kind, in the order they fell
  bool flawless = false;
  std::optional<SpecialFoe> special;
  bool escaped = false;  // the fleeing foe got away
  bool operator==(const BattleReport&) const = default;
};

// An object (other keys skipped) or the four members as an array, trailing ones left out; absent
// (nullptr) or null is the report with every member at its default. Fails with the reader's words,
// in which any number is the word "number".
Result<BattleReport> read_battle_report(const json::Json* value);
Result<BattleReport> read_arg(const json::Json& value, ArgTag<BattleReport>);

}  // namespace tumbleden::game
