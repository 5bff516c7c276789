/*
 * Applies what the player does to the Mine: batches of taps, and orders that buy, start, claim or
 * choose something. run_mine_order picks the handler by the order's type, and a handler checks its
 * conditions before it spends or grants; feats are awarded only after success. mine_taps limits a
 * batch by the time passed and strikes tap by tap through hit, which leaves broken rocks to
 * break_rock. Orders take mine.at as the present, so the Mine has to be advanced before they run.
 */
#include "quest/mine_orders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "quest/mine_rules.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace R = mine_rules;
namespace {

// Joins the lambdas' call operators into one overload set, from which std::visit picks by the
// order's type. An order type that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

double vein_factor(const MineState& mine) { return mine.vein_ends > mine.at ? R::veinMult : 1; }

// Brings the lists to the size of the rule tables, new entries starting at 0, so that the handlers
// can index them with any position a lookup returns. Fossils only grow, so no find is cut off.
void fit_lists(MineState& mine) {
  mine.diggers.resize(R::diggers.size());
  mine.upgrades.resize(R::upgrades.size());
  mine.ready.resize(R::skills.size());
  mine.perks.resize(R::perks.size());
  if (mine.fossils.size() < R::kFossilCount) mine.fossils.resize(R::kFossilCount);
}

// Each perk level costs one altar point, so the sum is the number of points spent.
std::uint64_t perk_sum(const MineState& mine) {
  std::uint64_t sum = 0;
  for (std::uint32_t p : mine.perks) sum += p;
  return sum;
}

void crystals_in(MineState& mine, MineNews& news, double amount) {
  mine.crystals = add_money(mine.crystals, amount);
  news.crystals = add_money(news.crystals, amount);
}

// Hit the rock in front (or the metre above when blocked) with damage; at most one rock breaks.
void hit(MineState& mine, const MineContext& ctx, MineNews& news, double damage, double v) {
  const std::uint32_t p = mined_depth(mine, ctx);
  const double share = damage / rock_hp(mine, p);
  // A share that is infinite, NaN or not positive leaves the rock as it was. Damage beyond the
  // rock is lost: 250 on a rock of 100 hp breaks one, and break_rock then sets the fraction to 0.
  mine.rock = std::isfinite(share) && share > 0 ? mine.rock + share : mine.rock;
  if (mine.rock >= 1) break_rock(mine, ctx, news, p, v);
}

void new_shaft(MineState& mine, std::uint32_t gain) {
  mine.relics = sat_add(mine.relics, gain);
  // Must come before max_depth is cleared: paid_to records how deep relics have been paid, so the
  // same metres don't pay again.
  mine.paid_to = std::max(mine.paid_to, mine.max_depth);
  mine.shafts = sat_add(mine.shafts, 1u);
  mine.depth = mine.max_depth = 0;
  mine.rock = 0;
  mine.combo = 0;
  mine.frenzy_ends = mine.vein_ends = mine.geode_ends = 0;
  mine.ready.assign(R::skills.size(), 0);
  mine.diggers.assign(R::diggers.size(), 0);
  // The perk multiplies the starting crystals once per level. Perks, fossils, feats and the
  // foreman and cart upgrades outlast the shaft.
  mine.crystals = R::shaftStart * pow_int(R::perkStart, R::perk_level(mine, "start"));
  for (std::size_t i = 0; i < mine.upgrades.size(); ++i)
    if (i < R::upgrades.size() && R::upgrades[i].id != "foreman" && R::upgrades[i].id != "cart") mine.upgrades[i] = 0;
}

// All refusals come before the first change, so a failed claim costs nothing and leaves the slot
// open.
Result<void> claim(MineState& mine, const MineContext& ctx, MineNews& news, std::uint64_t slot) {
  const std::optional<MineEvent> event = mine_event(mine, slot);
  if (!event) return make_error("There was nothing there.");
  if (slot < mine.claimed) return make_error("That's been taken already.");
  if (mine.at < event->start - 1 || mine.at > event->start + 14) return make_error("Too late: it's gone.");
  // Taking a slot closes the earlier ones as well: after slot 7 claimed is 8, and slots 0 to 7 are
  // refused.
  mine.claimed = sat_add(slot, std::uint64_t{1});
  mine.stats.events = sat_add<std::uint64_t>(mine.stats.events, 1);
  const std::string_view kind = R::events[event->kind];
  news.event = std::string(kind);
  const std::uint32_t p = mined_depth(mine, ctx);
  const double hp = rock_hp(mine, p), y = rock_yield(mine, p);
  // Crystals per second at the metre being worked, by the stronger of diggers and taps, with at
  // least rockSecs per rock. With 100 hp, a yield of 10 and a power of 50, a rock takes 2 s and
  // the rate is 5, provided rockSecs is no longer than that.
  const double rate = y / std::max(hp / std::max(digger_rate(mine, ctx), tap_power(mine, ctx)), R::rockSecs);
  if (kind == "vein") crystals_in(mine, news, R::veinSecs * rate);
  else if (kind == "thief") crystals_in(mine, news, R::thiefSecs * rate);
  else if (kind == "rainbow") crystals_in(mine, news, R::rainbowMult * y);
  else {
    // One draw is split into bands: fossil first, then the skill reset, then crystals. With
    // chances of 0.2 and 0.3, a roll of 0.45 resets the skills.
    const double roll = mine_roll(mine);
    if (roll < R::chestFossil) {
      find_fossil(mine, ctx, news, p);
    } else if (roll < R::chestFossil + R::chestReset) {
      // The minimum makes waiting skills ready now and leaves those already ready alone.
      for (double& r : mine.ready) r = std::min(r, mine.at);
      news.skills_reset = true;
    } else {
      crystals_in(mine, news, R::chestSecs * rate);
    }
  }
  return {};
}

}  // namespace

// Works an event out from the seed and the slot without storing it or touching mine.rolls, so
// asking again gives the same answer and shifts no other draw. The luck perk only raises the
// chance: it adds events without altering the kind or time of others.
std::optional<MineEvent> mine_event(const MineState& mine, std::uint64_t slot) {
  const double chance = std::min(R::eventChance + R::perkLuck * R::perk_level(mine, "luck"), 0.9);
  std::array<double, 6> u{};
  std::uint64_t r = mine_mix(std::uint64_t{mine.seed} ^ 0x6576656E7473ull ^ mine_mix(slot));
  for (std::size_t k = 0; k < u.size(); ++k) {
    if (k > 0) r = mine_mix(r);
    u[k] = static_cast<double>(r >> 11) * 0x1p-53;
  }
  if (u[1] >= chance) return std::nullopt;
  // Walks the weights until x falls inside one. With first weights of 3 and 4, x = 5 passes the
  // first, becomes 2 and picks the second. If no weight takes it, the last kind stands.
  double x = u[2] * 8;
  std::size_t kind = R::eventWeights.size() - 1;
  for (std::size_t k = 0; k < R::eventWeights.size(); ++k) {
    if (R::eventWeights[k] > x) {
      kind = k;
      break;
    }
    x -= R::eventWeights[k];
  }
  // The start is drawn so that eventSecs still fit before the slot ends.
  return MineEvent{kind, static_cast<double>(slot) * R::eventSlot + u[3] * (R::eventSlot - R::eventSecs)};
}

std::uint32_t mine_taps(GameState& game, const MineContext& ctx, MineNews& news, std::uint32_t taps,
                        std::uint32_t weak, double now) {
  MineState& mine = game.mine;
  const double gap = now - mine.last_tap;
  // A long pause earns at most 20 s of taps, and a clock that went back earns none beyond the
  // carry.
  const double w = gap > 0 ? std::min(gap, 20.0) : 0;
  // Flooring with the fraction carried keeps many small batches to the same rate as one large one.
  const double carry = game.tap_carry >= 0 && game.tap_carry < 1 ? game.tap_carry : 0;
  // At 15 taps a second, 0.5 s and a carry of 0.25 allow 7.75: seven taps now and 0.75 carried.
  // Whole taps that go unused are not carried.
  const double allowance = R::maxTapRate * w + carry;
  const double whole = std::floor(allowance);
  game.tap_carry = allowance - whole;
  const auto accepted = static_cast<std::uint32_t>(std::min<double>(taps, std::min(whole, 300.0)));
  const double interval = weak_interval(mine, ctx);
  // Room for the weak spots that can appear in the time, plus one that may already have been
  // showing: 5 s at an interval of 2 s allow 4.
  const double weak_room = interval > 0 ? std::ceil(w / interval) + 1 : 1;
  const auto accepted_weak = static_cast<std::uint32_t>(std::min<double>({static_cast<double>(weak), static_cast<double>(accepted), weak_room}));
  // Uses the gap from before this batch, so it has to be judged apart from last_tap, which moves
  // to now next.
  if (gap > R::comboReset) mine.combo = 0;
  mine.last_tap = now;
  // Power, vein and weak multiplier are read once and hold for the whole batch.
  const double power = tap_power(mine, ctx);
  const double v = vein_factor(mine);
  const double weak_mult = party_mine_bonuses(ctx).weak_mult;
  for (std::uint32_t i = 0; i < accepted; ++i) {
    // The combo is read before it rises, so the first tap after a reset has a factor of 1. The
    // weak hits come first in the batch.
    const double combo = 1 + R::comboStep * std::min(mine.combo / R::comboEvery, R::comboMax);
    mine.combo = sat_add(mine.combo, 1u);
    hit(mine, ctx, news, (i < accepted_weak ? weak_mult : 1) * combo * power, v);
  }
  mine.stats.taps = sat_add<std::uint64_t>(mine.stats.taps, accepted);
  mine.stats.weak = sat_add<std::uint64_t>(mine.stats.weak, accepted_weak);
  award_feats_and_hats(game, news);
  return accepted;
}

Result<void> run_mine_order(GameState& game, const MineOrder& order, const MineContext& ctx, MineNews& news) {
  MineState& mine = game.mine;
  fit_lists(mine);
  const double at = mine.at;
  const auto not_enough = [] { return make_error("Not enough crystals."); };
  Result<void> done = std::visit(
      Overload{
          [&](const order::Digger& o) -> Result<void> {
            if (o.tier >= R::diggers.size() || o.count == 0) return make_error("There's no such digger.");
            const double cost = digger_cost(mine, o.tier, o.count);
            // The whole count is bought or none of it.
            if (!can_afford(mine.crystals, cost)) return not_enough();
            mine.crystals = money(mine.crystals - cost);
            mine.diggers[o.tier] = sat_add(mine.diggers[o.tier], o.count);
            mine.stats.hired = sat_add<std::uint64_t>(mine.stats.hired, o.count);
            return {};
          },
          [&](const order::Upgrade& o) -> Result<void> {
            const auto i = R::upgrade_index(o.id);
            if (!i) return make_error("There's no such upgrade.");
            if (mine.upgrades[*i] >= R::upgrades[*i].max)
              return make_error(fmt::format("{} can't go any further.", R::upgrades[*i].name));
            const double price = upgrade_price(mine, *i);
            if (!can_afford(mine.crystals, price)) return not_enough();
            mine.crystals = money(mine.crystals - price);
            mine.upgrades[*i] += 1;
            return {};
          },
          [&](const order::Foreman& o) -> Result<void> {
            if (R::upgrade_level(mine, "foreman") == 0) return make_error("Hire the foreman first.");
            mine.auto_geode = o.auto_geode;
            mine.auto_buy = o.auto_buy;
            return {};
          },
          [&](const order::Skill& o) -> Result<void> {
            const auto i = R::skill_index(o.id);
            if (!i) return make_error("There's no such skill.");
            if (R::upgrade_level(mine, o.id) == 0) return make_error("That skill isn't bought yet.");
            // Rounded up, so a wait of 0.2 s reads as 1 s and not 0.
            if (mine.ready[*i] > at) return make_error(fmt::format("Ready in {} s.", static_cast<std::uint64_t>(std::ceil(mine.ready[*i] - at))));
            // The cooldown runs from the moment of use, not from the end of the effect, and the
            // whistle perk shortens it by a fraction per level.
            mine.ready[*i] = at + (1 - R::perkWhistle * R::perk_level(mine, "whistle")) * R::skills[*i].cooldown;
            // A skill other than these two lands dynamiteSecs of digging as a single hit, which
            // breaks at most one rock.
            if (o.id == "frenzy") mine.frenzy_ends = at + R::skills[*i].secs;
            else if (o.id == "vein") mine.vein_ends = at + R::skills[*i].secs;
            else hit(mine, ctx, news, R::dynamiteSecs * digger_rate(mine, ctx), vein_factor(mine));
            return {};
          },
          [&](const order::Geode&) -> Result<void> {
            const bool open = mine.depth <= open_depth(ctx.record);
            if (!(mine.geode_ends == 0 && is_geode(mine.depth) && open))
              return make_error(open ? "There's no geode in front of you." : "That layer isn't open yet.");
            start_geode(mine, at);
            return {};
          },
          [&](const order::TakeOre&) -> Result<void> {
            if (mine.ore_crate == 0) return make_error("The crate is empty: geodes fill it.");
            game.ore = sat_add(game.ore, mine.ore_crate);
            mine.ore_crate = 0;
            return {};
          },
          [&](const order::NewShaft&) -> Result<void> {
            // Signed 64-bit arithmetic, so a depth short of relicFrom becomes 0 instead of
            // wrapping.
            const std::int64_t past = std::max<std::int64_t>(std::int64_t{mine.max_depth} - R::relicFrom, 0);
            const std::int64_t paid = std::max<std::int64_t>(std::int64_t{mine.paid_to} - R::relicFrom, 0);
            // Only metres beyond those already paid give relics. With relicFrom at 100, a depth of
            // 180 and paid_to at 150, the gain is 80 - 50 = 30.
            const std::int64_t gain = std::max<std::int64_t>(0, past - paid);
            if (gain == 0)
              return make_error(mine.max_depth < R::relicFrom ? fmt::format("A new shaft opens past {} m.", R::relicFrom)
                                                              : fmt::format("Dig past {} m for more relics.", mine.paid_to));
            new_shaft(mine, static_cast<std::uint32_t>(gain));
            news.relics = static_cast<std::uint32_t>(gain);
            return {};
          },
          [&](const order::Claim& o) -> Result<void> { return claim(mine, ctx, news, o.slot); },
          [&](const order::Perk& o) -> Result<void> {
            const auto i = R::perk_index(o.id);
            if (!i) return make_error("There's no such perk.");
            if (mine.perks[*i] >= R::perks[*i].max)
              return make_error(fmt::format("{} can't go any further.", R::perks[*i].name));
            // Relics aren't spent; they set how many points exist. At one point per 10 relics, 25
            // relics allow two levels in all and refuse a third.
            if (perk_sum(mine) >= mine.relics / R::perkEvery)
              return make_error(fmt::format("The altar gives a point every {} relics.", R::perkEvery));
            mine.perks[*i] += 1;
            return {};
          },
          [&](const order::Skin& o) -> Result<void> {
            const auto i = R::skin_index(o.id);
            if (!i) return make_error("There's no such pickaxe.");
            // The first skin is free; the others need their feat among those earned, which are
            // stored as table positions.
            if (*i != 0) {
              const auto feat = R::feat_index(R::skins[*i].feat);
              if (!feat || std::find(mine.feats.begin(), mine.feats.end(), *feat) == mine.feats.end())
                return make_error("That pickaxe comes with an achievement.");
            }
            mine.skin = static_cast<std::uint32_t>(*i);
            return {};
          },
      },
      order);
  // A refused order returns here, before feats and hats are looked at.
  if (!done) return done;
  award_feats_and_hats(game, news);
  return {};
}

}  // namespace tumbleden::game
