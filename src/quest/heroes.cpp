/*
 * Prices hero growth on one geometric curve, counts rebirth stars, and carries out the hero, party
 * and quest-tab changes on GameState. The paid commands share one path: read the hero with
 * hero_of_pet, check the limits, price from the current values, check the gold, and only then
 * charge and write through stored_hero. That order is what lets a refusal leave gold and heroes
 * untouched. The caller must hold the game lock throughout, since nothing here takes it.
 */
#include "quest/heroes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quest/bounty.hpp"
#include "quest/game.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

constexpr double kGrowth = 1.136;
constexpr double kGrowthLess1 = 0.1359999999999999;  // 1.136 - 1 as a double
// The natural logarithm of kGrowth, with which max_affordable_levels inverts the cost sum; it must
// change together with the two constants above.
constexpr double kLnGrowth = 0.1275133202989595;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::uint32_t levels_left(std::uint32_t level, std::uint32_t tier) {
  const std::uint64_t cap = level_cap(tier);
  // The comparison comes first because cap - level is unsigned and would wrap above the cap. At
  // tier 0, level 5 leaves 15.
  return level >= cap ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(cap - level, kMax));
}

// Level 0 is priced like level 1, at 300, which also keeps level - 1 from wrapping.
double level_cost(std::uint32_t level) { return pow_int(kGrowth, level == 0 ? 0 : level - 1) * 300; }

// Closed form of the geometric sum, so the work doesn't grow with a loop over n. Two levels from
// level 1 cost 0.290496 × 300 / 0.136 = 640.8, which is 300 + 340.8.
double levels_cost(std::uint32_t level, std::uint64_t n) {
  return (pow_int(kGrowth, n) + (-1.0)) * level_cost(level) / kGrowthLess1;
}

// The rank is widened before multiplying so that a huge rank can't wrap to a low price. Rank 0
// costs 900, rank 1 about 1499.
double train_cost(std::uint32_t rank) { return (pow_int(kGrowth, 4 * static_cast<std::uint64_t>(rank)) * 300) * 3; }

double evolve_cost(std::uint32_t tier) {
  return (pow_int(kGrowth, 20 * static_cast<std::uint64_t>(tier) + 19) * 300) * 3;
}

// Estimates the count by solving levels_cost for n, then corrects it against levels_cost itself,
// so the answer agrees with what is charged. With 700 gold at level 1 the estimate is 2.16,
// floored to 2: two levels cost 640.8, a third would bring it to about 1028.
std::uint32_t max_affordable_levels(std::uint32_t level, std::uint32_t left, double gold) {
  const double c = level_cost(level);
  const double e = std::floor(std::log(kGrowthLess1 * gold / c + 1) / kLnGrowth);
  std::uint32_t n = 0;
  // A NaN or infinite estimate leaves n at 0, and the upward loop alone finds the count.
  if (std::isfinite(e)) {
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined.
    n = static_cast<std::uint32_t>(std::clamp(e, 0.0, static_cast<double>(kMax)));
    // The floor can land beside the true count through rounding, so the loops below step down
    // while the cost isn't covered and up while one more level fits. The negated test also rejects
    // a NaN cost.
    n = std::min(n, left);
    while (n > 0 && !(levels_cost(level, n) <= gold)) --n;
  }
  while (n < left && levels_cost(level, static_cast<std::uint64_t>(n) + 1) <= gold) ++n;
  return n;
}

std::uint32_t stars_of_cleared(std::uint32_t x) {
  if (x < 60) return 0;
  // r reaches about 859 million, whose cube overflows 64 bits, hence the 128-bit type. For x =
  // 100, r is 11 and the stars are 11 + 1331 / 400 = 14 in whole numbers.
  const unsigned __int128 r = (x - 45) / 5;
  const unsigned __int128 s = r + r * r * r / 400;
  return s >= kMax ? kMax : static_cast<std::uint32_t>(s);
}

std::uint32_t pending_stars(std::uint32_t cleared, std::uint32_t paid_to) {
  const std::uint32_t paid = stars_of_cleared(paid_to);
  const std::uint32_t now = stars_of_cleared(cleared);
  // Compared before subtracting, as the unsigned difference would wrap when paid_to is ahead of
  // cleared.
  if (paid == kMax || now <= paid) return 0;
  return now - paid;
}

std::uint32_t next_star_stage(std::uint32_t cleared, std::uint32_t paid_to) {
  const std::uint32_t base = pending_stars(cleared, paid_to);
  // Starts at the furthest of the three, since below stage 60 or up to paid_to nothing new is
  // pending. With cleared 61 and paid_to 60, the first gain is at 65.
  std::uint32_t n = std::max({cleared, paid_to, 59u});
  // S grows at least once in every five stages until it saturates; after that no stage pays more.
  for (int step = 0; step < 5 && n < kMax; ++step) {
    ++n;
    if (pending_stars(n, paid_to) != base) return n;
  }
  return kMax;
}

namespace {

// An absent key gets a default Hero. The commands call this only after their checks, so a refused
// one stores nothing.
Hero& stored_hero(GameState& game, const std::string& key) { return game.heroes.try_emplace(key).first->second; }

}  // namespace

Result<std::uint32_t> level_up_hero(GameState& game, const std::string& key, std::uint32_t count) {
  const Hero& hero = hero_of_pet(game, key);
  const std::uint32_t left = levels_left(hero.level, hero.tier);
  if (left == 0) return make_error("At the level cap: evolve first.");
  // A plain count is cut to the cap but not to the gold: 5 at level 18 of tier 0 becomes 2, and if
  // the gold doesn't cover both, neither is bought.
  const std::uint32_t n = count == kAllAffordable ? max_affordable_levels(hero.level, left, game.gold)
                          : count == 0            ? 1
                                                  : std::min(count, left);
  const double cost = n == 0 ? 0 : levels_cost(hero.level, n);
  // n is 0 when kAllAffordable finds no level within reach; without this test a cost of 0 could
  // pass as a purchase.
  if (n == 0 || !can_afford(game.gold, cost)) return make_error("Not enough gold.");
  game.gold = money(game.gold - cost);
  Hero& h = stored_hero(game, key);
  h.level = sat_add(h.level, n);
  advance_board_tasks(game.board.slots, Task{TaskType::levels, {}, 0}, n);
  return n;
}

Result<void> train_hero(GameState& game, const std::string& key, std::uint32_t stat) {
  // Must precede the reads of train[stat], which has four entries.
  if (stat >= 4) return make_error("Unknown stat.");
  const double cost = train_cost(hero_of_pet(game, key).train[stat]);
  if (!can_afford(game.gold, cost)) return make_error("Not enough gold.");
  game.gold = money(game.gold - cost);
  std::uint32_t& rank = stored_hero(game, key).train[stat];
  rank = sat_add(rank, 1u);
  return {};
}

Result<void> evolve_hero(GameState& game, const std::string& key) {
  const Hero& hero = hero_of_pet(game, key);
  const std::uint64_t cap = level_cap(hero.tier);
  // Evolving keeps the level and raises the cap by 20: level 20 at tier 0 becomes level 20 at tier
  // 1, with 20 more levels open.
  if (hero.level < cap) return make_error("Evolving needs level " + std::to_string(cap) + ".");
  const double cost = evolve_cost(hero.tier);
  if (!can_afford(game.gold, cost)) return make_error("Not enough gold.");
  game.gold = money(game.gold - cost);
  Hero& h = stored_hero(game, key);
  h.tier = sat_add(h.tier, 1u);
  return {};
}

Result<void> put_on_hat(GameState& game, const std::string& key, const std::optional<std::string>& hat) {
  // An empty hat skips the unlock check, so taking one off is never refused.
  if (hat && std::find(game.hats.begin(), game.hats.end(), *hat) == game.hats.end())
    return make_error("That hat isn't unlocked yet.");
  stored_hero(game, key).hat = hat;
  return {};
}

void set_party(GameState& game, std::vector<std::string> keys) {
  std::vector<std::string> party;
  for (std::string& key : keys) {
    if (party.size() == 3) break;
    if (std::find(party.begin(), party.end(), key) == party.end()) party.push_back(std::move(key));
  }
  game.party = std::move(party);
  // Tested against the new party, so no hero is both member and reserve; set_reserve guards the
  // other direction.
  if (game.reserve && std::find(game.party.begin(), game.party.end(), *game.reserve) != game.party.end())
    game.reserve.reset();
}

void mark_quest_seen(GameState& game, bool looking) {
  game.away = Away{};
  if (!looking) return;
  // Paid out before the clear below, which would otherwise discard the stashed gold.
  for (const auto& [key, gold] : game.stash) game.gold = add_money(game.gold, gold);
  game.stash.clear();
  game.mine.unattended = 0;
}

}  // namespace tumbleden::game
