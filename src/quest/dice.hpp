#pragma once
// The game's dice, drawn from the save's salt and draw count so that they go on across restarts, and
// the account level with the features it opens.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quest/balance.hpp"

namespace tumbleden::game {

struct GameState;

inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// The finaliser of the SplitMix64 generator.
constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
// The golden constant added first (wrapping), then the finaliser: one SplitMix64 step from z.
constexpr std::uint64_t mix64_golden(std::uint64_t z) { return mix64(z + kGolden); }

// Each draw adds one to the state's rolls (wrapping). The caller holds the game lock.
std::uint64_t roll_u64(GameState& game);
// In [0, 1): the top 53 bits.
double roll_uniform(GameState& game);
// In [0, n), n > 0.
std::uint64_t roll_below(GameState& game, std::uint64_t n);
// No draw when p >= 1 (true), or p <= 0 or NaN (false).
bool roll_chance(GameState& game, double p);
// One draw, also for an empty list (then 0). A weight of 0 is never picked while any is positive.
std::size_t weighted_pick(GameState& game, std::span<const double> weights);

struct AccountLevel {
  std::uint32_t level = 1;
  std::uint32_t into = 0;  // experience gained inside the level
  std::uint32_t next = 25;  // what the next level costs
  bool operator==(const AccountLevel&) const = default;
};
AccountLevel account_level(std::uint32_t xp);

// The 48 rows {level, name} at which features open, in table order.
using balance::milestones;

// Rows reached at the account level of xp whose name is exactly name.
std::uint32_t unlock_count(std::uint32_t xp, std::string_view name);
// The account level of the first row with that name; 0 when none has it.
std::uint32_t milestone_level(std::string_view name);
// Names of the rows above old_level up to new_level, in table order, repeats kept.
std::vector<std::string_view> unlocks_between(std::uint32_t old_level, std::uint32_t new_level);

}  // namespace tumbleden::game
