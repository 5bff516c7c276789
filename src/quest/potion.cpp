/*
 * Prices, lists and sells potions, and answers the loot multiplier of a running one. The parallel
 * tables are indexed by strength minus one, and the offers and the purchase share the same price
 * and milestone test, so what the shelf shows matches what is charged while the party stays the
 * same.
 */
#include "quest/potion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "quest/dice.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

constexpr std::array<double, 3> kPotionCost = {1.5, 2.5, 4};
constexpr std::array<std::uint32_t, 3> kPotionMinutes = {10, 15, 20};
constexpr std::array<double, 3> kPotionFortune = {1.5, 2, 3};
constexpr std::array<std::string_view, 3> kStrengthNames = {"I", "II", "III"};
constexpr std::array<std::string_view, 3> kPotionUnlocks = {"potions", "potions:2", "potions:3"};

// Clamping comes before the subtraction so that 0 cannot wrap: 0 gives index 0 and 9 gives index
// 2.
std::size_t strength_index(std::uint8_t level) { return std::clamp<std::uint8_t>(level, 1, 3) - 1; }

}  // namespace

double potion_price(const GameState& game, std::uint8_t level) {
  const double factor = kPotionCost[strength_index(level)];
  // An empty party would divide by zero below; it pays the same as a party of mean level 1.
  if (game.party.empty()) return factor * 300;
  double sum = 0;
  for (const std::string& key : game.party) sum += hero_of_pet(game, key).level;
  const double mean = std::clamp(std::round(sum / static_cast<double>(game.party.size())), 0.0, 4294967295.0);
  const auto rounded = static_cast<std::uint32_t>(mean);
  return factor * 300 * pow_int(1.136, rounded == 0 ? 0 : rounded - 1);
}

std::vector<PotionOffer> potion_offers(const GameState& game) {
  std::vector<PotionOffer> offers;
  for (std::uint8_t level = 1; level <= 3; ++level) {
    if (unlock_count(game.xp, kPotionUnlocks[level - 1]) == 0) continue;
    const double price = potion_price(game, level);
    // The cast relies on PotionKind values following the order of kPotionNames from 0.
    for (std::size_t k = 0; k < kPotionNames.size(); ++k)
      offers.push_back({static_cast<PotionKind>(k), level, price, kPotionMinutes[level - 1]});
  }
  return offers;
}

Result<void> buy_potion(GameState& game, PotionKind kind, std::uint8_t level, std::uint64_t now, ActionResult& result) {
  if (level < 1 || level > 3) return make_error("No such potion.");
  const std::size_t i = level - 1;
  if (unlock_count(game.xp, kPotionUnlocks[i]) == 0)
    return make_error("Level " + std::string(kStrengthNames[i]) + " potions open at account level " +
                      std::to_string(milestone_level(kPotionUnlocks[i])) + ".");
  const double price = potion_price(game, level);
  if (!can_afford(game.gold, price)) return make_error("Not enough gold.");
  // Gold is taken only after every check has passed, which is what leaves the game untouched on a
  // refusal.
  game.gold = money(game.gold - price);
  // Removing the old potion first keeps one entry per kind; its remaining time is lost, not added
  // to the new one.
  std::erase_if(game.potions, [kind](const ActivePotion& p) { return p.kind == kind; });
  game.potions.push_back({kind, level, sat_add<std::uint64_t>(now, 60ULL * kPotionMinutes[i])});
  result.gold = -price;
  return {};
}

double fortune_factor(const GameState& game, std::uint64_t now) {
  // Expired potions may still be in the list, so the end time is tested here; a potion with until
  // equal to now no longer counts.
  for (const ActivePotion& p : game.potions)
    if (p.kind == PotionKind::fortune && p.until > now) return kPotionFortune[strength_index(p.level)];
  return 1;
}

}  // namespace tumbleden::game
