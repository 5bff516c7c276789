/*
 * Moves growth between heroes and sets the reserve and hit effect. A merge turns levels, tiers and
 * ranks into the gold they cost, adds the donor's share, and buys growth again from level 1 at the
 * prices in heroes.cpp. merge_growth only computes; merge_heroes checks, rolls the dice once and
 * writes both heroes.
 */
#include "quest/merge.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/heroes.hpp"

namespace tumbleden::game {
namespace {

// Bounds both the level-and-tier loop and the rank loop of merge_growth.
constexpr std::uint32_t kMaxRounds = 10000;
// Keeps a sum that equals a cost exactly from falling short through rounding.
constexpr double kNudge = 1.000000001;

// What the levels and tiers cost; the sum stops growing once it is no longer finite.
double invested(std::uint32_t level, std::uint32_t tier) {
  // Level 1 has cost nothing, and the test keeps level - 1 from wrapping at 0. Level 3 counts
  // 640.8, the two levels bought from level 1.
  double sum = level > 1 ? levels_cost(1, level - 1) : 0;
  for (std::uint32_t t = 0; t < tier && std::isfinite(sum); ++t) sum += evolve_cost(t);
  return sum;
}

double trained(std::uint32_t ranks) {
  double sum = 0;
  for (std::uint32_t k = 0; k < ranks && std::isfinite(sum); ++k) sum += train_cost(k);
  return sum;
}

Hero& stored_hero(GameState& game, std::string_view key) {
  auto hero = game.heroes.find(key);
  // A hero not yet stored starts as a copy of what hero_of_pet gives, so the caller can change
  // single fields of it.
  if (hero == game.heroes.end()) hero = game.heroes.emplace(std::string(key), hero_of_pet(game, key)).first;
  return hero->second;
}

}  // namespace

Growth merge_growth(const Hero& heir, const Hero& donor, double share) {
  Growth g;
  // Two heroes at level 3, tier 0 with share 0.75 make 640.8 + 480.6 = 1121.4. Three levels cost
  // about 1028 and four about 1468, so the heir comes out at level 4.
  double total = (invested(heir.level, heir.tier) + share * invested(donor.level, donor.tier)) * kNudge;
  for (std::uint32_t round = 0; round < kMaxRounds; ++round) {
    const std::uint64_t cap = level_cap(g.tier);
    if (g.level < cap) {
      // The cast loses nothing: the gap is 19 in the first round and 20 after each evolution.
      const std::uint32_t k = max_affordable_levels(g.level, static_cast<std::uint32_t>(cap - g.level), total);
      total -= k == 0 ? 0 : levels_cost(g.level, k);
      g.level += k;
      // Short of the cap no tier can be bought, so what is left of the total is dropped.
      if (g.level < cap) break;
    }
    if (total < evolve_cost(g.tier)) break;
    total -= evolve_cost(g.tier);
    g.tier += 1;
  }
  for (std::size_t s = 0; s < 4; ++s) {
    // Each stat is its own budget; a remainder too small for the next rank doesn't pass to another
    // stat.
    double t = (trained(heir.train[s]) + share * trained(donor.train[s])) * kNudge;
    std::uint32_t rank = 0;
    while (rank < kMaxRounds && t >= train_cost(rank)) t -= train_cost(rank++);
    g.train[s] = rank;
  }
  return g;
}

Result<void> merge_heroes(GameState& game, std::string_view from, std::string_view into, ActionResult& result) {
  if (unlock_count(game.xp, "merge") == 0)
    return make_error(fmt::format("Merging heroes opens at account level {}", milestone_level("merge")));
  if (from == into) return make_error("A hero can't merge into itself.");
  const Hero& donor = hero_of_pet(game, from);
  // Only growth counts here, so a donor with gear or a hat but no growth is refused.
  if (donor.level <= 1 && donor.tier == 0 && donor.train == std::array<std::uint32_t, 4>{})
    return make_error("That hero has nothing to pass on yet.");
  // Drawn after the refusals, so a refused merge uses up no roll.
  const bool lucky = roll_uniform(game) < 0.1;
  // Computed in full before either hero is written, because the donor's values are reset below.
  const Growth grown = merge_growth(hero_of_pet(game, into), donor, lucky ? 1.0 : 0.75);
  Hero& heir = stored_hero(game, into);
  heir.level = grown.level;
  heir.tier = grown.tier;
  heir.train = grown.train;
  // Only these three fields are reset; gear, hat, talents and stones stay with the donor.
  Hero& spent = stored_hero(game, from);
  spent.level = 1;
  spent.tier = 0;
  spent.train = {};
  result.lucky = lucky;
  return {};
}

Result<void> set_reserve(GameState& game, const std::optional<std::string>& key) {
  // Clearing comes before the unlock check, so it works at any account level.
  if (!key) {
    game.reserve.reset();
    return {};
  }
  if (unlock_count(game.xp, "reserve") == 0)
    return make_error(fmt::format("The reserve opens at account level {}", milestone_level("reserve")));
  if (std::find(game.party.begin(), game.party.end(), *key) != game.party.end())
    return make_error("That hero is already in the party.");
  game.reserve = key;
  return {};
}

Result<void> set_fx(GameState& game, std::string_view key, const std::optional<std::string>& fx) {
  if (fx && unlock_count(game.xp, "fx:" + *fx) == 0) return make_error("That hit effect isn't open yet.");
  stored_hero(game, key).fx = fx;
  return {};
}

}  // namespace tumbleden::game
