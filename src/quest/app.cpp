/*
 * Idle income and the page's view of the game are worked out here. Time adds gold through
 * add_idle_step, which keeps part of the gain of some pets in a stash; update_coin_steps turns the
 * stashes into coin steps and reports what changed, and take_stash moves one stash into the gold.
 * These thresholds and the cap hang on the base rate, which follows the cleared stages and stars.
 * write_game_view changes nothing: it gathers the derived numbers and writes one JSON object. The
 * key lists passed in must be sorted, as they are searched by halving.
 */
#include "quest/app.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>

#include "base/clock.hpp"
#include "quest/bounty.hpp"
#include "quest/dice.hpp"
#include "quest/gear.hpp"
#include "quest/heroes.hpp"
#include "quest/potion.hpp"
#include "quest/record_io.hpp"
#include "quest/saturate.hpp"
#include "quest/settle.hpp"
#include "quest/stones.hpp"

namespace tumbleden::game {
namespace {

// The part of a coin pet's gain that goes to its stash; the rest is paid at once.
constexpr double kStashShare = 0.25;
// Multiples of the base rate at which a stash gains a step. The last equals the cap's multiple, so
// at an unchanged base rate step 3 comes only with a full stash.
constexpr std::array<double, 3> kStashSteps = {2.5, 10, 30};
constexpr double kStashCap = 30;

// 36 grown by 7 percent for each stage step, plus a tenth for each star. Five steps and two stars
// give 36 * 1.07^5 * 1.2, about 60.6.
double base_rate_at(std::uint64_t stage_steps, std::uint32_t stars) {
  return (pow_int(1.07, stage_steps) * 36) * (stars * 0.1 + 1.0);
}

// The list must be in ascending byte order, or keys that are present can be missed. The
// transparent comparison avoids building a string for the search.
bool has_key(const std::vector<std::string>& sorted, std::string_view key) {
  return std::binary_search(sorted.begin(), sorted.end(), key, std::less<>{});
}

}  // namespace

double idle_base_rate(std::uint32_t cleared, std::uint32_t stars) {
  // Integer division rounds down to a block of five, so stages 5 to 9 share one rate.
  return base_rate_at(5ull * (cleared / 5), stars);
}

double idle_next_rate(std::uint32_t cleared, std::uint32_t stars) {
  // The 64-bit factor keeps the added 5 from wrapping when cleared is near the 32-bit limit.
  return base_rate_at(5ull * (cleared / 5) + 5, stars);
}

// Counts the thresholds reached, 0 to 3. With nothing cleared and no stars the base is 36, so the
// limits are 90, 360 and 1080, and a stash of 400 gives step 2.
std::uint8_t coin_step(double stash, std::uint32_t cleared, std::uint32_t stars) {
  const double base = idle_base_rate(cleared, stars);
  std::uint8_t step = 0;
  for (double t : kStashSteps)
    if (stash > 0 && stash >= t * base) ++step;
  return step;
}

double now_unix_seconds_precise() {
  const auto since = clock().wall().time_since_epoch();
  // A clock set before the epoch counts as 0. Otherwise the fraction of the second is kept.
  if (since.count() < 0) return 0.0;
  return std::chrono::duration<double>(since).count();
}

// No part of a gain is lost: what the stash does not take goes to the gold. With a rate of 40, one
// minute and a cap of 1080, an empty stash takes 10 and the gold gets 30; a stash at 1075 takes 5
// and the gold gets 35.
void add_idle_step(GameState& game, const std::vector<Earner>& earners, const std::vector<std::string>& coin_pets,
                   double minutes, bool looking) {
  const double cap = kStashCap * idle_base_rate(game.cleared, game.stars);
  double total = 0;
  for (const Earner& e : earners) {
    const double gain = e.rate * minutes;
    if (!has_key(coin_pets, e.pet_key)) {
      total += gain;
      continue;
    }
    auto it = game.stash.find(e.pet_key);
    const double held = it == game.stash.end() ? 0 : it->second;
    const double room = cap - held;
    // Room is NaN when cap and held are both infinite, and the stash then takes its full share.
    // Room is negative when the stash is above the present cap, and then nothing is put in and
    // what is held stays.
    double put = std::isnan(room) ? kStashShare * gain : std::max(0.0, std::min(kStashShare * gain, room));
    // Written only for a real deposit, so a full or idle pet does not get an entry with nothing in
    // it.
    if (put > 0) game.stash.insert_or_assign(e.pet_key, money(held + put));
    else put = 0;
    total += gain - put;
  }
  game.coins_dropping = !coin_pets.empty();
  game.gold = add_money(game.gold, total);
  // The away record grows only while nobody is looking. Its gold is the part paid directly;
  // stashed gold is counted there when take_stash collects it.
  if (looking) return;
  game.away.gold = add_money(game.away.gold, total);
  game.away.minutes = add_money(game.away.minutes, minutes);
}

// Brings coin_steps in line with the stashes and returns just the differences. Step 0 is stored as
// no entry. With coins off every key drops to 0, so the map empties and each coin that was shown
// is reported as gone.
CoinStepChanges update_coin_steps(GameState& game, bool coins_on) {
  const double base = idle_base_rate(game.cleared, game.stars);
  // The same rule as coin_step, with the base rate worked out once for the whole walk. The two
  // must stay alike.
  const auto step_of = [base](double v) {
    std::uint8_t step = 0;
    for (double t : kStashSteps)
      if (v > 0 && v >= t * base) ++step;
    return step;
  };
  CoinStepChanges changes;
  // Both maps are in byte order: one walk over their keys together.
  auto s = game.stash.begin();
  auto c = game.coin_steps.begin();
  while (s != game.stash.end() || c != game.coin_steps.end()) {
    // Both flags hold when the two maps are at the same key, otherwise only that of the smaller
    // key. At base 36, stashes a:400 and c:50 against steps a:1 and b:3 give the changes a to 2
    // and b to 0, while c stays at 0 unreported.
    const bool from_stash = c == game.coin_steps.end() || (s != game.stash.end() && s->first <= c->first);
    const bool shown = c != game.coin_steps.end() && (s == game.stash.end() || c->first <= s->first);
    const std::string& key = from_stash ? s->first : c->first;
    const std::uint8_t step = coins_on && from_stash ? step_of(s->second) : 0;
    const std::uint8_t old = shown ? c->second : 0;
    // Recorded before the erase below, because key may refer to the very entry that is removed.
    if (step != old) changes.emplace_back(key, step);
    if (from_stash) ++s;
    if (shown) {
      if (step == 0) {
        c = game.coin_steps.erase(c);
      } else {
        c->second = step;
        ++c;
      }
    } else if (step > 0) {
      // The key sorts just before c, which makes c the right hint for the insertion.
      game.coin_steps.emplace_hint(c, key, step);
    }
  }
  return changes;
}

// Empties one pet's stash into the gold. A pet without a stash gives an empty result and leaves
// the game as it was.
CollectResult take_stash(GameState& game, std::string_view pet_key, bool looking) {
  CollectResult got;
  auto it = game.stash.find(pet_key);
  if (it == game.stash.end()) return got;
  const double taken = it->second;
  // Taken from the amount before it is cleared, since the step decides the chance of ore.
  const std::uint8_t step = coin_step(taken, game.cleared, game.stars);
  game.stash.erase(it);
  game.gold = add_money(game.gold, taken);
  got.gold = taken;
  // An entry that holds nothing is still removed, but earns no ore and counts as no treasure.
  if (!(taken > 0)) return got;
  // The chance is rolled last, so no roll is made at a low step or before salvage is unlocked.
  // Step 2 gives 1 ore at 25 percent, step 3 gives 2 at 60 percent.
  if ((step == 2 || step == 3) && unlock_count(game.xp, "salvage") >= 1 &&
      roll_chance(game, step == 2 ? 0.25 : 0.6)) {
    got.ore = step == 2 ? 1 : 2;
    game.ore = sat_add(game.ore, got.ore);
  }
  if (!looking) {
    game.away.treasures = sat_add(game.away.treasures, 1u);
    game.away.treasure_gold = add_money(game.away.treasure_gold, taken);
  }
  // Collecting moves these tasks on by one whatever the amount, looking or not.
  advance_board_tasks(game.board.slots, Task{TaskType::treasure, {}, 0}, 1);
  return got;
}

double stashed_gold(const GameState& game) {
  double sum = 0;
  for (const auto& [key, v] : game.stash) sum = add_money(sum, v);
  return sum;
}

CareBonus care_bonus(const std::optional<Needs>& needs) {
  CareBonus c;
  if (!needs) return c;
  // One heart for each full 30 of bond, held between 0 and 5: a bond of 100 gives 3. Without a
  // needs record the hearts, the mood and the buff stay at their defaults.
  const double hearts = std::floor(needs->bond / 30);
  c.hearts = hearts > 0 ? static_cast<std::uint32_t>(std::min(5.0, hearts)) : 0;
  c.happy = !needs->asleep && needs->food > 50 && needs->energy > 50 && needs->fun > 70;
  // A hundredth for each heart and three more when happy, rounded to two decimals: 3 hearts and
  // happy give 0.06, and the most is 0.08.
  c.buff = std::round(100 * (0.01 * c.hearts + (c.happy ? 0.03 : 0))) / 100;
  return c;
}

double book_bonus(const KeyMap<std::uint32_t>& book) {
  std::vector<std::uint8_t> ranks;
  ranks.reserve(book.size());
  // The comparisons add up to a rank from 0 to 3, so counts of 5, 120 and 2000 rank 0, 2 and 3.
  for (const auto& [kind, n] : book) ranks.push_back(static_cast<std::uint8_t>((n >= 10) + (n >= 100) + (n >= 1000)));
  // Only the 52 best ranks count, or all of a shorter book. That caps the bonus at 52 * 3 * 0.0007
  // = 0.1092.
  const std::size_t best = std::min<std::size_t>(52, ranks.size());
  std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(best), ranks.end(), std::greater<>{});
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < best; ++i) sum += ranks[i];
  return 0.0007 * static_cast<double>(sum);
}

// Counts the gear and stones worn by heroes whose pet is not in the library. The keys must be
// sorted for has_key, and the counts stop at the type's limit.
Stranded count_stranded(const GameState& game, const std::vector<std::string>& library_keys) {
  Stranded s;
  for (const auto& [key, hero] : game.heroes) {
    if (has_key(library_keys, key)) continue;
    for (const auto& slot : hero.gear.slots) s.items = sat_add(s.items, slot ? 1u : 0u);
    for (std::uint8_t stone : hero.stones) s.stones = sat_add(s.stones, stone != 0 ? 1u : 0u);
  }
  return s;
}

namespace {

using io::PrettyWriter;

void write_reals(PrettyWriter& w, std::initializer_list<double> values) {
  w.begin_array();
  for (double v : values) w.real(v);
  w.end_array();
}

// The gold is the whole purse, so maxLevels tells what this hero could buy alone; the figures of
// several heroes do not add up.
void write_hero_view(PrettyWriter& w, const Hero& hero, const std::optional<Needs>& needs, double gold) {
  const std::uint64_t cap = level_cap(hero.tier);
  const std::uint32_t left = levels_left(hero.level, hero.tier);
  const double cost = level_cost(hero.level);
  const CareBonus care = care_bonus(needs);
  w.begin_object();
  w.key("level").number(hero.level);
  w.key("tier").number(hero.tier);
  // The cap is worked out in 64 bits and cut to the largest 32-bit value for the page.
  w.key("cap").number(static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, 4294967295u)));
  io::write_numbers<std::uint32_t>(w.key("train"), hero.train);
  w.key("hat").optional_text(hero.hat);
  write_gear(w.key("gear"), hero.gear);
  io::write_numbers<std::uint8_t>(w.key("talents"), hero.talents);
  w.key("fx").optional_text(hero.fx);
  io::write_numbers<std::uint8_t>(w.key("stones"), hero.stones);
  w.key("careBuff").real(care.buff);
  w.key("hearts").number(care.hearts);
  w.key("happy").boolean(care.happy);
  w.key("levelCost").real(cost);
  // The price of the next ten levels, or of those left below the cap. At the cap there are none,
  // and the price of a single level stands in.
  w.key("cost10").real(left == 0 ? cost : levels_cost(hero.level, std::min<std::uint32_t>(left, 10)));
  const std::uint32_t most = left == 0 ? 0 : max_affordable_levels(hero.level, left, gold);
  w.key("maxLevels").number(most);
  w.key("maxCost").real(most == 0 ? 0.0 : levels_cost(hero.level, most));
  // Evolving has a price only at the level cap; below it the page gets null.
  if (left == 0)
    w.key("evolveCost").real(evolve_cost(hero.tier));
  else
    w.key("evolveCost").null();
  w.key("trainCosts");
  write_reals(w, {train_cost(hero.train[0]), train_cost(hero.train[1]), train_cost(hero.train[2]),
                  train_cost(hero.train[3])});
  w.end_object();
}

void write_shop_view(PrettyWriter& w, const GameState& game) {
  w.begin_object();
  w.key("offers").begin_array();
  for (const auto& offer : game.shop.stock) {
    if (!offer) {
      // An empty place is written as null, so the offers after it keep their positions.
      w.null();
      continue;
    }
    w.begin_object();
    write_item(w.key("item"), offer->item);
    w.key("price").real(offer->price);
    w.end_object();
  }
  w.end_array();
  w.key("refreshAt").number(sat_add<std::uint64_t>(game.shop.refreshed_at, kShopSecs));
  if (unlock_count(game.xp, "reroll") >= 1)
    w.key("rerollCost").real(reroll_cost(game.cleared, game.stars, game.shop.rerolls));
  else
    w.key("rerollCost").null();
  w.key("potions").begin_array();
  for (const PotionOffer& p : potion_offers(game)) {
    w.begin_object();
    w.key("kind").text(kPotionNames[static_cast<std::size_t>(p.kind)]);
    w.key("level").number(p.level);
    w.key("price").real(p.price);
    w.key("minutes").number(p.minutes);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_board_view(PrettyWriter& w, const GameState& game, std::uint64_t now) {
  const Board& board = game.board;
  // The streak is judged for the day of now, and its bonus goes into each bounty's gold below as
  // well as into the view itself.
  const StreakView streak = streak_view(board, bounty_day(now));
  w.begin_object();
  w.key("slots").begin_array();
  for (const auto& slot : board.slots) {
    if (!slot) {
      w.null();
      continue;
    }
    w.begin_object();
    write_bounty_record(w.key("bounty"), *slot);
    w.key("gold").real(bounty_claim_gold(*slot, game.cleared, game.stars, streak.bonus));
    w.key("done").boolean(bounty_done(*slot, game.cleared));
    w.end_object();
  }
  w.end_array();
  w.key("refillAt").number(sat_add<std::uint64_t>(board.refilled_at, kBountySecs));
  io::write_numbers<std::uint32_t>(w.key("locked"), locked_bounty_slot_levels(game.xp));
  w.key("chest").number(board.chest);
  w.key("chests").number(board.chests);
  w.key("streak").number(streak.streak);
  w.key("streakToday").boolean(streak.today);
  w.key("streakBonus").real(streak.bonus);
  w.end_object();
}

}  // namespace

// Features that are still locked are written as null under their usual key, so the object has the
// same top-level keys at any stage of the game.
Result<std::string> write_game_view(const GameState& game, const ViewFacts& facts) {
  const std::vector<Earner> earners = pick_earners(game.cleared, game.stars, facts.pets_out);
  double income = 0;
  for (const Earner& e : earners) income += e.rate;
  const std::uint32_t star_gain = pending_stars(game.cleared, game.paid_to);
  const std::uint32_t next_at = next_star_stage(game.cleared, game.paid_to);
  const std::uint32_t next_gain = pending_stars(next_at, game.paid_to);
  const AccountLevel account = account_level(game.xp);
  const bool lucky = replay_lucky(game.replays);
  const std::optional<SpecialFoe> special = replay_special(game.replays, game.xp);

  // About what a hero and an item take, so the text is seldom copied while it grows.
  PrettyWriter w(8192 + 1800 * facts.library_keys.size() + 300 * game.bag.size(), true);
  w.begin_object();
  w.key("gold").real(game.gold);
  w.key("income").real(income);
  w.key("earners").begin_array();
  for (const Earner& e : earners) w.text(e.pet_key);
  w.end_array();
  w.key("idleRate").real(idle_base_rate(game.cleared, game.stars));
  w.key("idleNext").real(idle_next_rate(game.cleared, game.stars));
  w.key("heroes").begin_object();
  // Goes by the library and not by game.heroes, so a pet gets a view through hero_of_pet, while
  // heroes whose pet is gone show up only in the stranded counts.
  for (const std::string& key : facts.library_keys) {
    auto needs = facts.care.find(key);
    write_hero_view(w.key(key), hero_of_pet(game, key),
                    needs == facts.care.end() ? std::nullopt : std::optional<Needs>(needs->second), game.gold);
  }
  w.end_object();
  w.key("cleared").number(game.cleared);
  w.key("record").number(game.record);
  w.key("stars").number(game.stars);
  w.key("rebirths").number(game.rebirths);
  w.key("starGain").number(star_gain);
  w.key("nextStarAt").number(next_at);
  // The stars that the next star stage adds to those already pending: 4 now and 6 there give 2.
  // The test keeps the unsigned difference from wrapping.
  w.key("nextStars").number(next_gain >= star_gain ? next_gain - star_gain : 0u);
  io::write_texts(w.key("hats"), game.hats);
  io::write_texts(w.key("party"), game.party);
  w.key("reserve").optional_text(game.reserve);
  w.key("lucky").boolean(lucky);
  if (special)
    w.key("special").text(kSpecialFoeNames[static_cast<std::size_t>(*special)]);
  else
    w.key("special").null();
  write_away_record(w.key("away"), game.away);
  w.key("rev").number(game.rev);
  w.key("account").begin_object();
  w.key("level").number(account.level);
  w.key("into").number(account.into);
  w.key("next").number(account.next);
  // A quarter of a percent for each level above the first, so level 1 gives 0 and level 5 gives
  // 0.01.
  w.key("bonus").real((account.level - 1) * 0.0025);
  w.end_object();
  w.key("bag").begin_array();
  for (const Item& item : game.bag) {
    w.begin_object();
    write_item(w.key("item"), item);
    w.key("sell").real(sell_price(item, game.cleared, game.stars));
    w.key("salvage").number(salvage_ore(item));
    w.end_object();
  }
  w.end_array();
  w.key("bagCap").number(bag_capacity(game));
  w.key("bagUpgrades").number(game.bag_upgrades);
  if (const std::optional<double> up = bag_upgrade_cost(game))
    w.key("bagUpgrade").real(*up);
  else
    w.key("bagUpgrade").null();
  if (unlock_count(game.xp, "shop") >= 1)
    write_shop_view(w.key("shop"), game);
  else
    w.key("shop").null();
  w.key("book").begin_object();
  for (const auto& [kind, n] : game.book) w.key(kind).number(n);
  w.end_object();
  w.key("bookBonus").real(book_bonus(game.book));
  if (bounty_slot_count(game.xp) > 0)
    write_board_view(w.key("board"), game, facts.now);
  else
    w.key("board").null();
  io::write_list(w.key("potions"), game.potions, write_potion_record);
  if (unlock_count(game.xp, "alchemy") >= 1) {
    w.key("alchemy").begin_object();
    w.key("pouch").begin_array();
    for (const auto& row : game.stones) io::write_numbers<std::uint32_t>(w, row);
    w.end_array();
    w.key("combineCosts");
    // Priced by the record stage, not by the stages cleared at present as the shop is.
    write_reals(w, {fuse_price(1, game.record, game.stars), fuse_price(2, game.record, game.stars),
                    fuse_price(3, game.record, game.stars)});
    w.end_object();
  } else {
    w.key("alchemy").null();
  }
  w.key("ore").number(game.ore);
  const Stranded stranded = count_stranded(game, facts.library_keys);
  w.key("stranded").begin_object();
  w.key("items").number(stranded.items);
  w.key("stones").number(stranded.stones);
  w.end_object();
  w.key("stashed").real(stashed_gold(game));
  if (unlock_count(game.xp, "mine") >= 1)
    write_mine_state(w.key("mine"), game.mine);
  else
    w.key("mine").null();
  w.end_object();
  // Finishing consumes the writer, so nothing may be written to it after this.
  return std::move(w).finish();
}

}  // namespace tumbleden::game
