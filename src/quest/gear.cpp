#include "quest/gear.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

constexpr std::array<double, 5> kRarityPrice = {1, 1.4, 2, 3, 4.5};
constexpr std::array<double, 5> kSalvageOre = {1, 2, 4, 8, 16};
constexpr std::uint32_t kBagUpgradeMax = 8;

}  // namespace

double star_price_factor(std::uint32_t stars) { return std::pow(1 + 0.1 * stars, -1.66); }

double item_price(std::uint32_t n, Rarity rarity, std::uint32_t stars) {
  return kRarityPrice[static_cast<std::size_t>(rarity)] * 2 * 36 * pow_int(1.1, n) * star_price_factor(stars);
}

double sell_price(const Item& item, std::uint32_t cleared, std::uint32_t stars) {
  return item_price(cleared, item.rarity, stars) * 0.25 * (1 + 0.06 * item.plus);
}

std::uint32_t salvage_ore(const Item& item) {
  const double ore = std::floor(kSalvageOre[static_cast<std::size_t>(item.rarity)] * (1 + 0.25 * item.plus));
  return static_cast<std::uint32_t>(std::clamp(ore, 0.0, 4294967295.0));
}

std::uint32_t bag_capacity(const GameState& game) {
  return 20 + 5 * (unlock_count(game.xp, "bag") + std::min(game.bag_upgrades, kBagUpgradeMax));
}

std::optional<double> bag_upgrade_cost(const GameState& game) {
  if (unlock_count(game.xp, "shop") == 0 || game.bag_upgrades >= kBagUpgradeMax) return std::nullopt;
  return 72 * pow_int(1.1, game.record) * star_price_factor(game.stars) * 5 * pow_int(2, game.bag_upgrades);
}

}  // namespace tumbleden::game
