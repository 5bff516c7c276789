/*
 * Draws repeatable random numbers from a save's salt and draw count, and works out account levels
 * and unlocks from experience. The other draws go through roll_u64, which alone advances the
 * count, so adding or removing a draw shifts the results after it.
 */
#include "quest/dice.hpp"

#include <cmath>

#include "quest/game.hpp"

namespace tumbleden::game {

std::uint64_t roll_u64(GameState& game) {
  const std::uint64_t c = game.rolls;
  game.rolls = c + 1;
  const std::uint64_t a = mix64(c + 1 + kGolden);
  return mix64((a ^ game.salt) + kGolden);
}

double roll_uniform(GameState& game) { return static_cast<double>(roll_u64(game) >> 11) * 0x1.0p-53; }

std::uint64_t roll_below(GameState& game, std::uint64_t n) { return roll_u64(game) % n; }

bool roll_chance(GameState& game, double p) {
  if (p >= 1) return true;
  if (!(p > 0)) return false;
  return roll_uniform(game) < p;
}

std::size_t weighted_pick(GameState& game, std::span<const double> weights) {
  const double u = roll_uniform(game);
  if (weights.empty()) return 0;
  double total = 0;
  for (double w : weights) total += w;
  // Weights 1, 0, 3 with u = 0.5 give x = 2; passing the first leaves 1, the zero is passed, and 3
  // > 1 picks index 2.
  double x = total * u;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] > x) return i;
    x -= weights[i];
  }
  // Rounding can carry x past the last weight; the last positive one then takes the draw.
  for (std::size_t i = weights.size(); i-- > 0;)
    if (weights[i] > 0) return i;
  return 0;
}

AccountLevel account_level(std::uint32_t xp) {
  AccountLevel a{1, xp, 25};
  // 70 xp: 25 leaves 45 at level 2, 40 leaves 5 at level 3, whose cost is 55.
  while (a.into >= a.next) {
    a.into -= a.next;
    ++a.level;
    a.next = 15 * a.level + 10;
  }
  return a;
}

std::uint32_t milestone_level(std::string_view name) {
  for (const auto& m : milestones)
    if (m.name == name) return m.level;
  return 0;
}

std::uint32_t unlock_count(std::uint32_t xp, std::string_view name) {
  const std::uint32_t level = account_level(xp).level;
  std::uint32_t n = 0;
  for (const auto& m : milestones)
    if (m.level <= level && m.name == name) ++n;
  return n;
}

std::vector<std::string_view> unlocks_between(std::uint32_t old_level, std::uint32_t new_level) {
  std::vector<std::string_view> names;
  for (const auto& m : milestones)
    if (m.level > old_level && m.level <= new_level) names.push_back(m.name);
  return names;
}

}  // namespace tumbleden::game
