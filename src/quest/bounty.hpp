#pragma once
// The bounty board's rules that other parts of the game share: how many slots are open, when a
// bounty is done, progress, the reward unit, the streak day and the shop's reroll price.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "quest/game.hpp"
#include "quest/results.hpp"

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

// T is fresh for a period when it is set, at most a period ahead of now, and now is less than a
// period after it (additions saturate); anything else makes the timed event due.
bool fresh_for(std::uint64_t t, std::uint64_t now, std::uint64_t period);

// A new bounty for the game as it stands: its draws in a fixed order; nextBounty grows by one.
Bounty roll_bounty(GameState& game);

// The board's and shop's upkeep for now (Unix seconds): the shop, old bounties moved onto the board,
// slots appended and refilled when due, potions run out. Answers whether anything changed.
bool refresh_board_and_shop(GameState& game, std::uint64_t now);

// The slot holding the bounty, or "No such bounty.".
Result<std::size_t> find_bounty_slot(const std::vector<std::optional<Bounty>>& slots, std::uint32_t id);

// The board's actions; each checks before it changes anything.
Result<void> claim_bounty(GameState& game, std::uint32_t id, std::uint64_t now, ActionResult& result);
Result<void> drop_bounty(GameState& game, std::uint32_t id);
Result<void> open_chest(GameState& game, ActionResult& result);
// A rebirth's board, with cleared_before the count cleared before it: reached reach bounties are
// done, unfinished ones the new run cannot reach are drawn afresh.
void rebirth_board(GameState& game, std::uint32_t cleared_before);

}  // namespace tumbleden::game
