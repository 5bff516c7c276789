#include "quest/bounty.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "quest/dice.hpp"
#include "quest/gear.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

constexpr std::uint32_t kBountySlots = 3;
constexpr std::array<double, 7> kStreakBonus = {0, 0.04, 0.08, 0.12, 0.16, 0.2, 0.25};
constexpr std::int32_t kOrdinalOfEpoch = 719163;  // 1970-01-01 counted from 0001-01-01 as day 1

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

}  // namespace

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

bool bounty_done(const Bounty& b, std::uint32_t cleared) {
  if (b.task.type == TaskType::reach) return b.progress >= b.goal || cleared >= b.task.number;
  return b.progress >= b.goal;
}

void advance_board_tasks(std::vector<std::optional<Bounty>>& slots, const Task& task, std::uint32_t amount) {
  for (std::optional<Bounty>& slot : slots)
    if (slot && same_task(slot->task, task)) slot->progress = std::min(slot->goal, sat_add(slot->progress, amount));
}

double reward_unit(std::uint32_t cleared, std::uint32_t stars) {
  return pow_int(1.07, std::max(cleared, 1u) - 1) * 36 * (0.1 * stars + 1);
}

double bounty_claim_gold(const Bounty& b, std::uint32_t cleared, std::uint32_t stars, double streak_bonus) {
  return b.gold * reward_unit(cleared, stars) * (1 + streak_bonus);
}

std::int32_t bounty_day(std::uint64_t t) {
  const time_t when = static_cast<time_t>(std::min<std::uint64_t>(t, std::numeric_limits<std::int64_t>::max() / 2));
  struct tm local {};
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

double reroll_cost(std::uint32_t cleared, std::uint32_t stars, std::uint32_t rerolls) {
  return pow_int(1.1, cleared) * 72 * star_price_factor(stars) * 2 * pow_int(2, rerolls);
}

bool refresh_board_and_shop(GameState&, std::uint64_t) { return false; }

}  // namespace tumbleden::game
