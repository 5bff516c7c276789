/*
 * Keeps the bounty board: bounties are rolled into slots, advance with play, and are claimed or
 * dropped, while claims feed a daily streak and fill chests. refresh_board_and_shop is the upkeep
 * step that puts new bounties from roll_bounty into the slots. advance_board_tasks raises their
 * progress, and claim_bounty or drop_bounty empties a slot, which then waits for a later refresh.
 * A bounty stores its gold in reward units, so the sum paid depends on the stages cleared and
 * stars at the claim. All state lives in the GameState passed in, and no lock is taken here.
 */
#include "quest/bounty.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "quest/dice.hpp"
#include "quest/gear.hpp"
#include "quest/item_rolls.hpp"
#include "quest/saturate.hpp"
#include "quest/shop.hpp"
#include "quest/stones.hpp"

namespace tumbleden::game {
namespace {

constexpr std::uint32_t kBountySlots = 3;
// Indexed by streak minus 1: the first day pays nothing extra, the third 0.08, and the seventh and
// later days stay at 0.25.
constexpr std::array<double, 7> kStreakBonus = {0, 0.04, 0.08, 0.12, 0.16, 0.2, 0.25};
// Work, item chance, stone chance and the columns of kBountyGoals share one tier index, 0 to 2, so
// a longer task also pays more.
constexpr std::array<std::uint32_t, 3> kBountyWork = {10, 20, 35};
constexpr std::array<double, 3> kBountyItem = {0.03, 0.06, 0.12};
constexpr std::array<double, 3> kBountyStone = {0.01, 0.02, 0.04};
constexpr std::array<double, 5> kBountyRarity = {0, 60, 35, 5, 0};
// The row is the numeric value of TaskType and the column the tier; reordering the enum without
// these rows would give tasks each other's goals.
constexpr std::array<std::array<std::uint32_t, 3>, 12> kBountyGoals = {{{10, 20, 35},
                                                                        {3, 6, 10},
                                                                        {12, 25, 40},
                                                                        {8, 15, 25},
                                                                        {1, 2, 3},
                                                                        {1, 2, 3},
                                                                        {8, 15, 25},
                                                                        {2, 4, 7},
                                                                        {5, 10, 20},
                                                                        {3, 6, 10},
                                                                        {1, 2, 4},
                                                                        {3, 6, 10}}};
constexpr std::uint32_t kChestEvery = 5;
constexpr double kChestGold = 50;
constexpr double kChestItem = 0.4;
constexpr double kChestStone = 0.25;
constexpr std::int32_t kOrdinalOfEpoch = 719163;  // 1970-01-01 counted from 0001-01-01 as day 1

// Kills and special tasks must agree on the foe and reach and region tasks on the number; for the
// rest the type alone is enough.
bool same_task(const Task& a, const Task& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case TaskType::kills:
    case TaskType::special:
      return a.kind == b.kind;
    case TaskType::reach:
    case TaskType::region:
      return a.number == b.number;
    default:
      return true;
  }
}

bool unlocked(const GameState& game, std::string_view name) { return unlock_count(game.xp, name) >= 1; }

// Monsters a kills bounty may ask for: the recent kinds, less the special foes and those already asked.
std::vector<std::string> kill_candidates(const GameState& game) {
  constexpr std::array<std::string_view, 5> kNever = {"mimic", "dragon", "treasure_goblin", "alchemist", "angel"};
  std::vector<std::string> out;
  for (const std::string& kind : game.recent_kinds) {
    if (std::find(kNever.begin(), kNever.end(), kind) != kNever.end()) continue;
    // A finished bounty counts as asked until it is claimed, because it still occupies its slot.
    const bool asked = std::any_of(game.board.slots.begin(), game.board.slots.end(), [&](const auto& slot) {
      return slot && slot->task.type == TaskType::kills && slot->task.kind == kind;
    });
    if (!asked) out.push_back(kind);
  }
  return out;
}

// Keeps out tasks the player has no means to do yet, such as selling before the shop is unlocked.
bool offered(const GameState& game, TaskType type) {
  switch (type) {
    case TaskType::treasure:
      return game.coins_dropping;
    case TaskType::enhance:
      return unlocked(game, "enhance");
    case TaskType::combine:
      return unlocked(game, "alchemy");
    case TaskType::sell:
      return unlocked(game, "shop");
    default:
      return true;
  }
}

// Regions count from 0 in fives: 1 to 5 cleared is region 0, and 6 is region 1. Raising 0 to 1
// first keeps the unsigned subtraction from wrapping.
std::uint32_t region_of(std::uint32_t cleared) { return (std::max(cleared, 1u) - 1) / 5; }

}  // namespace

// True while t lies within one period of now on either side; 0 means no time was set. With now
// 1000 and period 100, t from 901 to 1100 is fresh. The upper limit matters when the clock is set
// back: a stamp far in the future counts as stale instead of blocking a refill until then.
bool fresh_for(std::uint64_t t, std::uint64_t now, std::uint64_t period) {
  return t != 0 && t <= sat_add(now, period) && now < sat_add(t, period);
}

// Draws the type, the tier, the task's details and then the extra rewards. The board is read but
// not changed, so the caller must store each bounty before rolling the next for its type to be
// taken into account.
Bounty roll_bounty(GameState& game) {
  std::array<double, 12> weights{};
  // Kills may be on the board several times with different foes, while the other types are
  // weighted out once present. The zero weight for an empty list also protects the draw from
  // candidates below, which needs at least one entry.
  weights[static_cast<std::size_t>(TaskType::kills)] = kill_candidates(game).empty() ? 0 : 1;
  for (std::size_t k = 0; k < weights.size(); ++k) {
    const auto type = static_cast<TaskType>(k);
    if (type == TaskType::kills) continue;
    const bool on_board = std::any_of(game.board.slots.begin(), game.board.slots.end(),
                                      [&](const auto& slot) { return slot && slot->task.type == type; });
    weights[k] = offered(game, type) && !on_board ? 1 : 0;
  }
  // With every weight at 0 the pick means nothing, so the bounty falls back to wins even if one is
  // already on the board.
  const bool any = std::any_of(weights.begin(), weights.end(), [](double w) { return w > 0; });
  const std::size_t picked = weighted_pick(game, weights);
  Bounty b;
  b.task.type = any ? static_cast<TaskType>(picked) : TaskType::wins;
  const auto tier = static_cast<std::size_t>(roll_below(game, 3));
  b.goal = kBountyGoals[static_cast<std::size_t>(b.task.type)][tier];
  switch (b.task.type) {
    case TaskType::kills: {
      const std::vector<std::string> candidates = kill_candidates(game);
      b.task.kind = candidates[roll_below(game, candidates.size())];
      break;
    }
    case TaskType::reach:
      // The table's goal is a distance here: at 12 cleared, a goal of 3 asks for stage 15. The
      // goal then becomes 1, as the task is simply done or not.
      b.task.number = sat_add(game.cleared, b.goal);
      b.goal = 1;
      break;
    case TaskType::region: {
      const std::uint32_t r = region_of(game.cleared);
      // An even chance between the current region and the one before; region 0 has none before it
      // and stays 0.
      const std::uint32_t back = static_cast<std::uint32_t>(roll_u64(game) & 1);
      b.task.number = r >= back ? r - back : 0;
      break;
    }
    case TaskType::special: {
      std::vector<std::string_view> foes = {"mimic"};
      for (std::string_view name : {"treasure_goblin", "alchemist", "angel"})
        if (unlocked(game, "special:" + std::string(name))) foes.push_back(name);
      // Only the top tier asks for a rarer foe, and only once one is unlocked. The draw starts at
      // 1 to skip the mimic in front, and a single such foe is enough, whatever the table says.
      if (tier == 2 && foes.size() > 1) {
        b.task.kind = std::string(foes[1 + roll_below(game, foes.size() - 1)]);
        b.goal = 1;
      } else {
        b.task.kind = "mimic";
      }
      break;
    }
    default:
      break;
  }
  const double work = kBountyWork[tier];
  // Only the rarity is fixed now; the item itself is rolled at the claim, from the stages cleared
  // by then.
  if (roll_chance(game, kBountyItem[tier])) b.item = static_cast<Rarity>(weighted_pick(game, kBountyRarity));
  b.stone = unlocked(game, "alchemy") && roll_chance(game, kBountyStone[tier]);
  game.next_bounty += 1;  // an id counter: wraps like nextItem
  b.id = game.next_bounty;
  // Tiers of 10, 20 and 35 work give 4.5, 9 and 15.75 units of gold, and 2, 3 and 5 xp after
  // rounding.
  b.gold = work * 0.45;
  b.xp = static_cast<std::uint32_t>(std::clamp(std::round(work * 0.15), 0.0, 4294967295.0));
  return b;
}

// No slots at all before bounties are unlocked, then three plus one for each extra slot earned.
std::uint32_t bounty_slot_count(std::uint32_t xp) {
  if (unlock_count(xp, "bounties") == 0) return 0;
  return kBountySlots + unlock_count(xp, "bounty-slot");
}

std::vector<std::uint32_t> locked_bounty_slot_levels(std::uint32_t xp) {
  const std::uint32_t level = account_level(xp).level;
  std::vector<std::uint32_t> out;
  for (const auto& m : milestones)
    if (m.name == "bounty-slot" && m.level > level) out.push_back(m.level);
  return out;
}

// A reach task is also done by the cleared count itself, without any progress being reported. That
// count can fall at a rebirth, which is why rebirth_board writes the success into progress.
bool bounty_done(const Bounty& b, std::uint32_t cleared) {
  if (b.task.type == TaskType::reach) return b.progress >= b.goal || cleared >= b.task.number;
  return b.progress >= b.goal;
}

// Progress stops at the goal, so the surplus is lost: 8 of 10 plus 5 becomes 10.
void advance_board_tasks(std::vector<std::optional<Bounty>>& slots, const Task& task, std::uint32_t amount) {
  for (std::optional<Bounty>& slot : slots)
    if (slot && same_task(slot->task, task)) slot->progress = std::min(slot->goal, sat_add(slot->progress, amount));
}

// One unit is 36 gold at 0 or 1 cleared without stars, 7% more for each further stage, and a tenth
// of the base more per star: 54 at 1 cleared with 5 stars.
double reward_unit(std::uint32_t cleared, std::uint32_t stars) {
  return pow_int(1.07, std::max(cleared, 1u) - 1) * 36 * (0.1 * stars + 1);
}

// For example, 4.5 units at 1 cleared, no stars and a bonus of 0.04 pay 4.5 × 36 × 1.04 = 168.48.
double bounty_claim_gold(const Bounty& b, std::uint32_t cleared, std::uint32_t stars, double streak_bonus) {
  return b.gold * reward_unit(cleared, stars) * (1 + streak_bonus);
}

// Answers a day number in local time, so that consecutive days differ by exactly 1 across months
// and years. 03:59 on 2 January 1970 still gives 719163, and 04:00 gives 719164.
std::int32_t bounty_day(std::uint64_t t) {
  const time_t when = static_cast<time_t>(std::min<std::uint64_t>(t, std::numeric_limits<std::int64_t>::max() / 2));
  struct tm local {};
  // A time too far off to be expressed as a calendar date is replaced by the current time.
  if (!localtime_r(&when, &local)) {
    const time_t now = time(nullptr);
    localtime_r(&now, &local);
  }
  using namespace std::chrono;
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  // Before 04:00 the streak day is still the day before.
  const sys_days day_of = sys_days(date) - days(local.tm_hour < 4 ? 1 : 0);
  return static_cast<std::int32_t>(day_of.time_since_epoch().count()) + kOrdinalOfEpoch;
}

// Shows the streak as it stands and the bonus the next claim would earn, following the rules of
// update_streak without changing the board. After a streak of 3 ending on day 100, day 101 shows 3
// with the bonus for 4, 0.12; day 102 shows 0 with no bonus. The 64-bit sums keep the day after
// from overflowing.
StreakView streak_view(const Board& board, std::int32_t today) {
  StreakView v;
  const bool broken = board.streak_day <= 0 || static_cast<std::int64_t>(today) > std::int64_t{board.streak_day} + 1;
  v.streak = broken ? 0 : board.streak;
  v.today = board.streak_day == today;
  std::uint32_t next = 1;
  if (board.streak != 0 && board.streak_day != 0) {
    if (std::int64_t{today} == std::int64_t{board.streak_day} + 1)
      next = sat_add(board.streak, 1u);
    else if (today <= board.streak_day)
      next = board.streak;
  }
  v.bonus = kStreakBonus[std::min<std::uint32_t>(next, 7) - 1];
  return v;
}

// Each reroll doubles the price: at 0 cleared and a star factor of 1 it runs 144, 288, 576.
double reroll_cost(std::uint32_t cleared, std::uint32_t stars, std::uint32_t rerolls) {
  return pow_int(1.1, cleared) * 72 * star_price_factor(stars) * 2 * pow_int(2, rerolls);
}

// Answers whether anything changed. The order matters: bounties from the older list take the empty
// slots before new ones are rolled for them.
bool refresh_board_and_shop(GameState& game, std::uint64_t now) {
  bool changed = shop_upkeep(game, now);
  std::vector<std::optional<Bounty>>& slots = game.board.slots;
  if (!game.bounties.empty()) {
    for (Bounty& old : game.bounties) {
      auto empty = std::find(slots.begin(), slots.end(), std::nullopt);
      if (empty != slots.end())
        *empty = std::move(old);
      else
        slots.emplace_back(std::move(old));
    }
    game.bounties.clear();
    changed = true;
  }
  if (const std::uint32_t n = bounty_slot_count(game.xp); n > 0) {
    // A newly unlocked slot is filled at once, without waiting for the refill time. Extra slots
    // left by the older list are kept.
    while (slots.size() < n) {
      Bounty b = roll_bounty(game);
      slots.emplace_back(std::move(b));
      changed = true;
    }
    // Only empty slots are refilled; bounties in progress or waiting to be claimed stay. The time
    // is stamped even when no slot was empty, so a slot emptied just afterwards waits for the next
    // period.
    if (!fresh_for(game.board.refilled_at, now, kBountySecs)) {
      for (std::size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]) {
          Bounty b = roll_bounty(game);
          slots[i] = std::move(b);
        }
      game.board.refilled_at = now;
      changed = true;
    }
  }
  const std::size_t before = game.potions.size();
  std::erase_if(game.potions, [now](const ActivePotion& p) { return p.until <= now; });
  return changed || game.potions.size() != before;
}

Result<std::size_t> find_bounty_slot(const std::vector<std::optional<Bounty>>& slots, std::uint32_t id) {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i] && slots[i]->id == id) return i;
  return make_error("No such bounty.");
}

namespace {

// The streak for a claim on day today; answers whether it is the day's first claim.
bool update_streak(Board& board, std::int32_t today) {
  // Kept because the branches below overwrite it. A second claim on the same day, or one after the
  // clock went back, leaves a running streak alone and answers false. From day 100, a claim on 101
  // adds one, while a claim on 103 starts again at 1.
  const std::int32_t old_day = board.streak_day;
  if (board.streak == 0 || board.streak_day == 0) {
    board.streak = 1;
    board.streak_day = today;
  } else if (std::int64_t{today} == std::int64_t{board.streak_day} + 1) {
    board.streak = sat_add(board.streak, 1u);
    board.streak_day = today;
  } else if (today > board.streak_day) {
    board.streak = 1;
    board.streak_day = today;
  }
  return board.streak_day == today && old_day != today;
}

// One claim towards the next chest; answers whether one filled.
bool count_toward_chest(Board& board) {
  board.chest = sat_add(board.chest, 1u);
  if (board.chest < kChestEvery) return false;
  // Subtracting keeps any surplus: normally the fifth claim leaves 0, but a stored count of 7
  // becomes 8 and leaves 3.
  board.chest -= kChestEvery;
  board.chests = sat_add(board.chests, 1u);
  return true;
}

}  // namespace

// Every refusal comes before the first change, so a failed claim leaves the game as it was. A full
// bag blocks only bounties that pay an item.
Result<void> claim_bounty(GameState& game, std::uint32_t id, std::uint64_t now, ActionResult& result) {
  const std::int32_t today = bounty_day(now);
  Result<std::size_t> at = find_bounty_slot(game.board.slots, id);
  if (!at) return make_error(at.error());
  std::optional<Bounty>& slot = game.board.slots[*at];
  if (!bounty_done(*slot, game.cleared)) return make_error("That bounty isn't done yet.");
  if (slot->item && bag_full(game)) return make_error("Make room in the bag first: this one pays an item.");
  const Bounty b = std::move(*slot);
  slot.reset();
  // The streak is updated before the bonus is looked up, so the day's first claim is already paid
  // at the new streak. It also leaves the streak at 1 or more, which keeps the index below from
  // wrapping.
  result.streak_up = update_streak(game.board, today);
  const double bonus = kStreakBonus[std::min<std::uint32_t>(game.board.streak, 7) - 1];
  const double paid = money(bounty_claim_gold(b, game.cleared, game.stars, bonus));
  game.gold = add_money(game.gold, paid);
  game.xp = sat_add(game.xp, b.xp);
  if (b.item) {
    game.bag.push_back(roll_item_of_rarity(game, *b.item, game.cleared));
    result.item = game.bag.back();
  }
  if (b.stone) result.stone = roll_stone(game, game.cleared);
  result.chest_filled = count_toward_chest(game.board);
  result.gold = paid;
  result.xp = b.xp;
  return {};
}

// Only unfinished bounties can be dropped, so a reward already earned isn't thrown away. Nothing
// is rolled here, and the streak and chest count stay untouched.
Result<void> drop_bounty(GameState& game, std::uint32_t id) {
  Result<std::size_t> at = find_bounty_slot(game.board.slots, id);
  if (!at) return make_error(at.error());
  std::optional<Bounty>& slot = game.board.slots[*at];
  if (bounty_done(*slot, game.cleared)) return make_error("That one's done: claim it instead.");
  slot.reset();
  return {};
}

// Pays 50 reward units, 1800 gold at 1 cleared without stars, plus a chance of an item and, with
// alchemy unlocked, of a stone. Unlike a claim, it isn't refused for a full bag: the item may be
// sold instead.
Result<void> open_chest(GameState& game, ActionResult& result) {
  if (game.board.chests == 0) return make_error("No chest to open yet: every few bounties claimed fill one.");
  game.board.chests -= 1;
  const double gold = money(reward_unit(game.cleared, game.stars) * kChestGold);
  game.gold = add_money(game.gold, gold);
  double sold = 0;
  if (roll_chance(game, kChestItem)) {
    const auto rarity = static_cast<Rarity>(weighted_pick(game, balance::items::chestRarity));
    Found found = add_to_bag_or_sell(game, roll_item_of_rarity(game, rarity, game.cleared));
    sold = found.sold;
    result.item = std::move(found.item);
  }
  if (unlocked(game, "alchemy") && roll_chance(game, kChestStone)) result.stone = roll_stone(game, game.cleared);
  // The reported gold includes the sale, and sold repeats that part by itself.
  result.gold = add_money(gold, sold);
  result.sold = sold;
  return {};
}

// Must run after game.cleared has been lowered, with the old count passed in. Otherwise no target
// would lie beyond the new position and nothing would be replaced.
void rebirth_board(GameState& game, std::uint32_t cleared_before) {
  std::vector<std::optional<Bounty>>& slots = game.board.slots;
  // This pass comes first so that reached targets are saved from replacement: with 32 cleared
  // before, a reach task for stage 30 becomes done and can still be claimed from 0.
  for (std::optional<Bounty>& slot : slots)
    if (slot && slot->task.type == TaskType::reach && cleared_before >= slot->task.number) slot->progress = slot->goal;
  const std::uint32_t region = region_of(game.cleared);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::optional<Bounty>& slot = slots[i];
    if (!slot || slot->progress >= slot->goal) continue;
    const bool beyond = (slot->task.type == TaskType::reach && slot->task.number > game.cleared) ||
                        (slot->task.type == TaskType::region && slot->task.number > region);
    if (!beyond) continue;
    // The old bounty is still in its slot during the roll, so its own type gets weight 0 and the
    // replacement isn't another target of the same sort.
    Bounty b = roll_bounty(game);
    slots[i] = std::move(b);
  }
}

}  // namespace tumbleden::game
