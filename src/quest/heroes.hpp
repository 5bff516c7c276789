#pragma once
// What a hero's levels, training and tiers cost, and the stars a rebirth pays. The hero commands
// charge these and the game view shows them, so both agree to the last bit.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tumbleden::game {

struct GameState;

inline constexpr std::uint32_t kAllAffordable = 4294967295u;  // a level-up count: all the gold covers

// 20 + 20 × tier, in 64 bits so that no tier wraps it.
constexpr std::uint64_t level_cap(std::uint32_t tier) { return 20 + 20 * static_cast<std::uint64_t>(tier); }
// Levels still open below the cap, 0 at or above it.
std::uint32_t levels_left(std::uint32_t level, std::uint32_t tier);

// From level to level + 1: 1.136^(level - 1) × 300.
double level_cost(std::uint32_t level);
// n levels from level: (1.136^n - 1) × level_cost(level) / (1.136 - 1).
double levels_cost(std::uint32_t level, std::uint64_t n);
// A stat at rank k: 1.136^(4k) × 300 × 3.
double train_cost(std::uint32_t rank);
// Out of tier t: three times the level cost at the cap, 1.136^(20t + 19) × 300 × 3.
double evolve_cost(std::uint32_t tier);
// The most levels, up to left, whose cost the gold covers.
std::uint32_t max_affordable_levels(std::uint32_t level, std::uint32_t left, double gold);

// S(x): the stars of x stages cleared, saturating at 4294967295.
std::uint32_t stars_of_cleared(std::uint32_t cleared);
// The stars a rebirth would pay now: S(cleared) - S(paidTo), never below 0.
std::uint32_t pending_stars(std::uint32_t cleared, std::uint32_t paid_to);
// The cleared count at which pending_stars next grows; 4294967295 when it never will (S saturated).
std::uint32_t next_star_stage(std::uint32_t cleared, std::uint32_t paid_to);

// The hero commands' changes, each under the game lock; a refusal changes nothing. A pet without a
// stored hero gets the fresh hero stored first.
// Buys count levels (0: one; kAllAffordable: all the gold covers; else up to the cap) and answers
// how many; the board's level bounties advance by them.
Result<std::uint32_t> level_up_hero(GameState& game, const std::string& key, std::uint32_t count);
// stat 0..3: HP, ATK, DEF, SPD.
Result<void> train_hero(GameState& game, const std::string& key, std::uint32_t stat);
Result<void> evolve_hero(GameState& game, const std::string& key);
// A hat won, or none to take it off.
Result<void> put_on_hat(GameState& game, const std::string& key, const std::optional<std::string>& hat);
// The party from keys already found in the library: the first three, each once; a reserve hero
// that joins it stops being the reserve.
void set_party(GameState& game, std::vector<std::string> keys);
// The Quest tab opened (looking) or closed: the away report starts over; while looking every stash
// goes into gold and the Mine's unattended time is 0.
void mark_quest_seen(GameState& game, bool looking);

}  // namespace tumbleden::game
