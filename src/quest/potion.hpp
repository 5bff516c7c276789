#pragma once
// The potion shelf: what each strength costs now and which strengths are on offer.
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "quest/game.hpp"
#include "quest/results.hpp"

namespace tumbleden::game {

struct PotionOffer {
  PotionKind kind = PotionKind::might;
  std::uint8_t level = 1;
  double price = 0;
  std::uint32_t minutes = 0;
  bool operator==(const PotionOffer&) const = default;
};

// factor × 300 × 1.136^(the party's mean level, rounded, - 1); level 0 counts as 1, above 3 as 3.
double potion_price(const GameState& game, std::uint8_t level);
// Four offers, in kind order, for each strength whose milestone is reached.
std::vector<PotionOffer> potion_offers(const GameState& game);

// The buyPotion action at now (Unix seconds): a potion of the same kind, whatever its strength, gives
// way to the new one. A refusal changes nothing.
Result<void> buy_potion(GameState& game, PotionKind kind, std::uint8_t level, std::uint64_t now, ActionResult& result);
// What a working Fortune potion multiplies the loot chances by; 1 with none.
double fortune_factor(const GameState& game, std::uint64_t now);

}  // namespace tumbleden::game
