#include "quest/dice.hpp"

#include <cmath>

#include "quest/game.hpp"

namespace tumbleden::game {

const std::array<Milestone, 48> milestones = {{
    {2, "shop"},
    {3, "bounties"},
    {4, "fx:splash"}, {4, "fx:fire"}, {4, "bounty-slot"},
    {5, "bag"}, {5, "potions"},
    {6, "reroll"}, {6, "special:treasure_goblin"}, {6, "bounty-slot"}, {6, "mine"},
    {7, "enhance"},
    {8, "reserve"}, {8, "salvage"}, {8, "reforge"}, {8, "bounty-slot"},
    {9, "merge"},
    {10, "stock:epic"}, {10, "fx:wind"}, {10, "bounty-slot"},
    {11, "blessed"},
    {12, "bag"}, {12, "shop-slot"}, {12, "potions:2"},
    {13, "bounty-slot"},
    {14, "alchemy"}, {14, "special:alchemist"},
    {15, "fx:spikes"}, {15, "fx:bolt"}, {15, "bounty-slot"},
    {16, "special:angel"},
    {18, "shop-slot"}, {18, "potions:3"}, {18, "bounty-slot"},
    {20, "stock:legendary"}, {20, "bag"}, {20, "bag"}, {20, "fx:explosion"},
    {25, "fx:hearts"}, {25, "fx:portal"},
    {26, "fx:frostbite"},
    {28, "fx:petals"},
    {30, "fx:venom"},
    {32, "fx:bubbles"},
    {34, "fx:stardust"},
    {36, "fx:holy"},
    {38, "fx:eclipse"},
    {40, "fx:rainbow"},
}};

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
  double x = total * u;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] > x) return i;
    x -= weights[i];
  }
  for (std::size_t i = weights.size(); i-- > 0;)
    if (weights[i] > 0) return i;
  return 0;
}

AccountLevel account_level(std::uint32_t xp) {
  AccountLevel a{1, xp, 25};
  while (a.into >= a.next) {
    a.into -= a.next;
    ++a.level;
    a.next = 15 * a.level + 10;
  }
  return a;
}

std::uint32_t unlock_count(std::uint32_t xp, std::string_view name) {
  const std::uint32_t level = account_level(xp).level;
  std::uint32_t n = 0;
  for (const Milestone& m : milestones)
    if (m.level <= level && m.name == name) ++n;
  return n;
}

std::vector<std::string_view> unlocks_between(std::uint32_t old_level, std::uint32_t new_level) {
  std::vector<std::string_view> names;
  for (const Milestone& m : milestones)
    if (m.level > old_level && m.level <= new_level) names.push_back(m.name);
  return names;
}

}  // namespace tumbleden::game
