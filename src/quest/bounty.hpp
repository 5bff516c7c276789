#pragma once
// The bounty board's rules that other parts of the game share: how many slots are open, when a
// bounty is done, progress, the reward unit, the streak day and the shop's reroll price.
#include <cstdint>
#include <optional>
#include <vector>

#include "quest/game.hpp"

namespace tumbleden::game {

inline constexpr std::uint64_t kBountySecs = 7200;
inline constexpr std::uint64_t kShopSecs = 14400;

// 0 while the board is closed, else 3 plus one per "bounty-slot" milestone reached.
std::uint32_t bounty_slot_count(std::uint32_t xp);
// The account levels at which further slots open, in table order.
std::vector<std::uint32_t> locked_bounty_slot_levels(std::uint32_t xp);
bool bounty_done(const Bounty& bounty, std::uint32_t cleared);
// Every bounty on the board asking for this task gains amount, up to its goal.
void advance_board_tasks(std::vector<std::optional<Bounty>>& slots, const Task& task, std::uint32_t amount);
// 1.07^(max(cleared, 1) - 1) × 36 × (0.1 × stars + 1).
double reward_unit(std::uint32_t cleared, std::uint32_t stars);
// What a claim made now pays for the bounty, with the streak bonus of that claim.
double bounty_claim_gold(const Bounty& bounty, std::uint32_t cleared, std::uint32_t stars, double streak_bonus);

// The streak day of Unix time t: the local date four hours earlier on the wall clock, as its
// ordinal (0001-01-01 is day 1), so a day runs from 04:00 to 04:00.
std::int32_t bounty_day(std::uint64_t t);

// The streak as the board shows it today.
struct StreakView {
  std::uint32_t streak = 0;  // 0 once broken
  bool today = false;        // claimed today
  double bonus = 0;          // what a claim now would add
};
StreakView streak_view(const Board& board, std::int32_t today);

// The shop's reroll: 1.1^cleared × 72 × the star factor × 2 × 2^rerolls.
double reroll_cost(std::uint32_t cleared, std::uint32_t stars, std::uint32_t rerolls);

// The board's and shop's upkeep for now (Unix seconds); answers whether anything changed. The
// board and the shop are not drawn yet, so nothing is due.
bool refresh_board_and_shop(GameState& game, std::uint64_t now);

}  // namespace tumbleden::game
