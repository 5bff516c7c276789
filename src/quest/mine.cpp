/*
 * Moves the Mine forward over a stretch of time and settles what it yields. advance_mine cuts the
 * time into spans of constant power and payout, dig_span works through one span rock by rock or in
 * bulk, and break_rock pays out, looks for fossils and deepens the shaft. MineState carries what
 * lasts between runs, MineContext the outside inputs of one run, and MineNews the tally of what
 * happened. A run needs its context built first, as catch_up_mine and mine_care_step do before
 * they advance the Mine with their own limits on the time.
 */
#include "quest/mine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "quest/mine_rules.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace R = mine_rules;
namespace {

constexpr std::uint32_t kLastLayer = static_cast<std::uint32_t>(R::layers.size() - 1);
constexpr std::int32_t kOrdinalOfEpoch = 719163;  // 1970-01-01 counted from 0001-01-01 as day 1
constexpr std::uint32_t kMaxHiresPerCall = 100000;

// The lists in the state may be shorter than the rule tables, so a missing entry counts as level
// 0.
std::uint32_t level(const std::vector<std::uint32_t>& levels, std::size_t i) { return i < levels.size() ? levels[i] : 0; }
std::uint32_t upgrade(const MineState& m, std::string_view id) { return R::upgrade_level(m, id); }
std::uint32_t perk(const MineState& m, std::string_view id) { return R::perk_level(m, id); }

// A fraction of a rock kept in [0, 1) whatever rounding or a damaged save did.
double rock_fraction(double x) {
  // Written as a negated comparison so that NaN ends up as 0 too.
  if (!(x > 0)) return 0;
  // The largest double below 1: a stored fraction of 1 would mean a rock that is broken but was
  // not paid out.
  return std::min(x, std::nextafter(1.0, 0.0));
}

void add_crystals(MineState& mine, MineNews& news, double amount) {
  mine.crystals = add_money(mine.crystals, amount);
  news.crystals = add_money(news.crystals, amount);
}

}  // namespace

// Metres count from 0, so the first geode is metre geodeEvery - 1. The sum is widened to 64 bits
// because the highest metre plus one would wrap to 0 and pass as a multiple.
bool is_geode(std::uint32_t m) { return (std::uint64_t{m} + 1) % R::geodeEvery == 0; }
bool is_guardian(std::uint32_t m) { return (std::uint64_t{m} + 1) % R::layerDepth == 0; }
// Metres below the last layer's band still belong to that layer, which keeps fossil indices inside
// the table.
std::uint32_t layer_of(std::uint32_t m) { return std::min(m / R::layerDepth, kLastLayer); }
double plain_hp(std::uint32_t m) { return R::hpBase * pow_int(R::hpGrowth, m); }
double plain_yield(std::uint32_t m) { return R::yield * R::hpBase * pow_int(R::hpGrowth, m); }

// The geode and guardian factors hold from mine.depth downwards. A metre already dug through is
// plain rock, so working it again costs and pays the plain amount. A metre that is both takes both
// factors.
double rock_hp(const MineState& mine, std::uint32_t m) {
  double hp = plain_hp(m);
  if (m < mine.depth) return hp;
  if (is_geode(m)) hp *= R::geodeHp;
  if (is_guardian(m)) hp *= R::guardianHp;
  return hp;
}

double rock_yield(const MineState& mine, std::uint32_t m) {
  double y = plain_yield(m);
  if (m < mine.depth) return y;
  if (is_geode(m)) y *= R::geodeYield;
  if (is_guardian(m)) y *= R::guardianYield;
  return y;
}

double mine_multiplier(const MineState& mine, const MineContext& ctx) {
  return pow_int(R::relicMult, mine.relics) * (1 + R::starBonus * ctx.stars) *
         (1 + R::featBonus * static_cast<double>(mine.feats.size()));
}

// Output grows linearly with n and doubles for each step reached: with three steps at or below n
// it is 8 times the plain sum. An unknown tier gives 0.
double digger_output(std::size_t tier, std::uint32_t n) {
  if (tier >= R::diggers.size()) return 0;
  std::uint64_t steps = 0;
  for (std::uint32_t s : R::diggerSteps)
    if (s <= n) ++steps;
  return R::diggers[tier].dps * n * pow_int(2, steps);
}

double digger_rate(const MineState& mine, const MineContext& ctx) {
  double sum = 0;
  for (std::size_t k = 0; k < R::diggers.size(); ++k) sum += digger_output(k, level(mine.diggers, k));
  return money(sum * mine_multiplier(mine, ctx));
}

// Each member adds tier + 1, so a tier 0 hero still counts: two of one class at tiers 0 and 2 make
// a sum of 4. The mask keeps the class value inside the four sums.
PartyBonuses party_mine_bonuses(const MineContext& ctx) {
  std::array<double, 4> sums{};
  for (const MineMember& m : ctx.party) sums[static_cast<std::size_t>(m.cls) & 3] += static_cast<double>(m.tier) + 1;
  PartyBonuses b;
  b.tap = 1 + R::knightTap * sums[0];
  // However large the party, it can't cut the weak spot interval below 40 %.
  b.weak_factor = std::max(0.4, 1 - R::beastWeak * sums[1]);
  b.cart_hours = R::guardianCart * sums[2];
  b.weak_mult = R::weakMult + R::mysticWeak * sums[3];
  return b;
}

double tap_power(const MineState& mine, const MineContext& ctx) {
  const double taps = R::tapBase * pow_int(2, upgrade(mine, "pick")) * party_mine_bonuses(ctx).tap *
                      mine_multiplier(mine, ctx);
  // digger_rate already holds mine_multiplier, so its share is added after the multiplication;
  // otherwise relics, stars and feats would count twice in it.
  return money(taps + R::sharpShare * upgrade(mine, "sharp") * digger_rate(mine, ctx));
}

double cart_capacity(const MineState& mine, const MineContext& ctx) {
  // A level beyond the table reads its last entry. The hours add up first and are then turned into
  // seconds, the unit of mine.unattended.
  const std::size_t lv = std::min<std::uint32_t>(upgrade(mine, "cart"), R::cartHours.size() - 1);
  return (R::cartHours[lv] + party_mine_bonuses(ctx).cart_hours + R::perkCart * perk(mine, "cart")) * 3600;
}

double fuse_secs(const MineState& mine, std::uint32_t m) {
  return (is_guardian(m) ? R::guardianSecs : R::geodeSecs) + R::perkFuse * perk(mine, "fuse");
}

double weak_interval(const MineState& mine, const MineContext& ctx) {
  return R::weakSecs * pow_int(R::lampStep, upgrade(mine, "lamp")) * party_mine_bonuses(ctx).weak_factor *
         (1 - R::perkLamp * perk(mine, "lamp"));
}

std::uint32_t rocks_per_find(const MineState& mine) {
  // The answer is at least 1. dig_span subtracts it in a loop until finds falls below it, and with
  // 0 that loop would not end.
  const double n = std::round(R::findEvery * (1 - R::perkSense * perk(mine, "sense")));
  return n >= 1 ? static_cast<std::uint32_t>(std::min(n, 4294967295.0)) : 1;
}

// With three thresholds met and more to come this gives 299: metre 299 is open and 300 closed.
std::uint32_t open_depth(std::uint32_t record) {
  std::uint32_t k = 0;
  for (std::uint32_t r : R::layerRecord)
    if (r <= record) ++k;
  return k == R::layerRecord.size() ? kAllOpen : 100 * k - 1;
}

// A burning fuse lifts the block, so a started geode can be dug. Otherwise a geode or a closed
// layer in front stops the shaft.
bool is_blocked(const MineState& mine, const MineContext& ctx) {
  return mine.geode_ends == 0 && (is_geode(mine.depth) || mine.depth > open_depth(ctx.record));
}

// The metre that work falls on: the one above while the shaft is blocked, otherwise the one in
// front.
std::uint32_t mined_depth(const MineState& mine, const MineContext& ctx) {
  return is_blocked(mine, ctx) && mine.depth > 0 ? mine.depth - 1 : mine.depth;
}

// The price of n diggers in a row is a geometric series, summed in closed form. With a growth of
// 1.5, two diggers cost (2.25 - 1) / 0.5 = 2.5 times the next one, which is 1 + 1.5. An unknown
// tier costs infinity.
double digger_cost(const MineState& mine, std::size_t tier, std::uint32_t n) {
  if (tier >= R::diggers.size()) return std::numeric_limits<double>::infinity();
  return R::diggers[tier].cost * pow_int(R::costGrowth, level(mine.diggers, tier)) *
         (pow_int(R::costGrowth, n) - 1) / (R::costGrowth - 1);
}

double upgrade_price(const MineState& mine, std::size_t i) {
  if (i >= R::upgrades.size()) return std::numeric_limits<double>::infinity();
  return R::upgrades[i].cost * pow_int(R::upgrades[i].growth, level(mine.upgrades, i));
}

// A pure function that relies on unsigned wraparound. Changing it changes every later draw and
// also the events that mine_event works out from the seed.
std::uint64_t mine_mix(std::uint64_t x) {
  std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The draw depends on the seed and the running count alone, so the same state gives the same
// sequence. The top 53 bits scaled by 2^-53 give a value in [0, 1); find_fossil needs it to stay
// below 1.
double mine_roll(MineState& mine) {
  mine.rolls += 1;
  const std::uint64_t r = mine_mix(std::uint64_t{mine.seed} ^ 0x6D696E65ull ^ mine_mix(mine.rolls));
  return static_cast<double>(r >> 11) * 0x1p-53;
}

void add_mine_ore(MineState& mine, const MineContext& ctx, MineNews& news, std::uint32_t n) {
  // A clock one day back keeps the count.
  if (ctx.day > mine.ore_day || std::int64_t{ctx.day} + 1 < mine.ore_day) {
    // With ore_day at 100, day 99 changes nothing, while day 98 or day 101 starts a new count.
    mine.ore_day = ctx.day;
    mine.ore_today = 0;
  }
  // Compared before subtracting, since an unsigned difference would wrap if the count were above
  // the cap. Ore that finds no room is dropped, not kept for the next day.
  const std::uint32_t room = mine.ore_today < R::oreDayCap ? R::oreDayCap - mine.ore_today : 0;
  const std::uint32_t put = std::min(n, room);
  mine.ore_crate = sat_add(mine.ore_crate, put);
  mine.ore_today += put;
  news.ore = sat_add(news.ore, put);
}

void find_fossil(MineState& mine, const MineContext& ctx, MineNews& news, std::uint32_t p) {
  const auto slot = static_cast<std::uint32_t>(mine_roll(mine) * R::fossilsPerLayer);
  const std::uint32_t index = layer_of(p) * R::fossilsPerLayer + slot;
  // Grows to the full table at once, so that any slot of any layer can be indexed afterwards.
  if (mine.fossils.size() <= index) mine.fossils.resize(R::kFossilCount);
  // A fossil already owned pays dupSecs worth of the larger of digger rate and tap power. Its
  // count still rises and the news still lists it.
  if (mine.fossils[index] > 0) add_crystals(mine, news, R::dupSecs * std::max(digger_rate(mine, ctx), tap_power(mine, ctx)));
  mine.fossils[index] = sat_add(mine.fossils[index], 1u);
  news.fossils.push_back(index);
}

void break_rock(MineState& mine, const MineContext& ctx, MineNews& news, std::uint32_t p, double v) {
  // The yield must be read before depth moves on. Afterwards p lies above the depth and rock_yield
  // would leave out the geode and guardian factors.
  add_crystals(mine, news, rock_yield(mine, p) * v);
  mine.rock = 0;
  mine.stats.rocks = sat_add<std::uint64_t>(mine.stats.rocks, 1);
  // Only a geode at the current depth takes this branch; its chance of a fossil replaces the count
  // towards the next regular find.
  if (p == mine.depth && is_geode(p)) {
    mine.geode_ends = 0;
    news.geodes = sat_add(news.geodes, 1u);
    mine.stats.geodes = sat_add<std::uint64_t>(mine.stats.geodes, 1);
    add_mine_ore(mine, ctx, news, R::geodeOre);
    bool given = false;
    if (is_guardian(p)) {
      // A guardian gives its layer's first missing fossil without a draw.
      const std::uint32_t first = layer_of(p) * R::fossilsPerLayer;
      if (mine.fossils.size() < R::kFossilCount) mine.fossils.resize(R::kFossilCount);
      for (std::uint32_t i = first; i < first + R::fossilsPerLayer && !given; ++i) {
        if (mine.fossils[i] != 0) continue;
        mine.fossils[i] = 1;
        news.fossils.push_back(i);
        given = true;
      }
    }
    // A guardian that has just given a fossil skips the draw entirely, so mine.rolls doesn't
    // advance for it.
    if (!given && mine_roll(mine) < R::geodeFind) find_fossil(mine, ctx, news, p);
  } else {
    mine.finds = sat_add(mine.finds, 1u);
    const std::uint32_t every = rocks_per_find(mine);
    if (mine.finds >= every) {
      // Subtracting instead of zeroing keeps the surplus towards the next find.
      mine.finds -= every;
      find_fossil(mine, ctx, news, p);
    }
  }
  // A rock from the metre above pays and counts, but doesn't deepen the shaft.
  if (p == mine.depth) {
    mine.depth = sat_add(p, 1u);
    if (mine.depth > mine.max_depth) {
      mine.max_depth = mine.depth;
      news.metres = sat_add(news.metres, 1u);
    }
  }
}

// Expects an open geode in front. The fraction is cleared because it belongs to the metre above,
// where work went on while the shaft was blocked, and would otherwise count as damage to the
// geode.
void start_geode(MineState& mine, double t) {
  mine.geode_ends = t + fuse_secs(mine, mine.depth);
  mine.rock = 0;
}

// The depth stays, so the same geode blocks the shaft again and can be started anew with a full
// fuse.
void lose_geode(MineState& mine, MineNews& news) {
  mine.geode_ends = 0;
  mine.rock = 0;
  news.geodes_lost = sat_add(news.geodes_lost, 1u);
}

// Keeps buying the digger with the most extra output per crystal. When that one is too dear it
// stops and saves up instead of taking a cheaper, worse one.
void auto_hire(MineState& mine, const MineContext& ctx) {
  if (mine.diggers.size() < R::diggers.size()) mine.diggers.resize(R::diggers.size());
  // Bounded: crystals near the top of the range would otherwise buy for ever under the game lock.
  for (std::uint32_t hires = 0; hires < kMaxHiresPerCall && std::isfinite(mine.crystals); ++hires) {
    std::size_t best = 0;
    double best_value = -1, best_price = 0;
    for (std::size_t k = 0; k < R::diggers.size(); ++k) {
      const std::uint32_t n = mine.diggers[k];
      // One more would wrap the count to 0.
      if (n == std::numeric_limits<std::uint32_t>::max()) continue;
      const double price = digger_cost(mine, k, 1);
      if (!std::isfinite(price) || price <= 0) continue;
      // The gain includes the doubling that a step brings to the whole tier. If 25 is the first
      // step, going from 24 to 25 adds 50 - 24 = 26 digger outputs, not 1. On a tie the lower tier
      // wins.
      const double value = (digger_output(k, n + 1) - digger_output(k, n)) / price;
      if (value > best_value) {
        best = k;
        best_value = value;
        best_price = price;
      }
    }
    if (best_value < 0 || !can_afford(mine.crystals, best_price)) return;
    mine.crystals = money(mine.crystals - best_price);
    mine.diggers[best] += 1;
  }
}

namespace {

// One stretch of digging at a constant power; answers the time it reached.
double dig_span(MineState& mine, const MineContext& ctx, MineNews& news, double t, double e, double power, double v) {
  if (!(power > 0)) return e;  // nothing digs, but the time still passes
  while (t < e) {
    if (mine.geode_ends > 0) {
      const double hp = rock_hp(mine, mine.depth);
      // Seconds left on this rock: with 100 hp, a power of 20 and a quarter done it needs 3.75 s.
      const double need = (1 - mine.rock) * hp / power;
      // The negated test also sends a NaN need here, which ends the span instead of breaking the
      // rock.
      if (!(t + need <= e)) {
        mine.rock = rock_fraction(mine.rock + (e - t) * power / hp);
        return e;
      }
      t += need;
      break_rock(mine, ctx, news, mine.depth, v);
      continue;
    }
    if (is_blocked(mine, ctx)) {
      const std::uint32_t d = mine.depth;
      // The foreman lights the fuse only if the present power would break the geode in time. A
      // power of 20 and a 30 s fuse allow up to 600 hp.
      if (mine.auto_geode && upgrade(mine, "foreman") > 0 && is_geode(d) && d <= open_depth(ctx.record) &&
          power * fuse_secs(mine, d) >= rock_hp(mine, d)) {
        start_geode(mine, t);
        // Returns before e so that advance_mine can cut the next span at the new fuse's end;
        // digging on to e could run past it.
        return t;
      }
      if (d == 0) return e;  // metre 0 is neither a geode nor closed: not reached
      const std::uint32_t p = d - 1;
      // The shaft can't deepen here, so the rest of the span is worked out in one step. With half
      // a rock done, 8 s left and 2 s per rock, x is 4.5: four rocks are paid and 0.5 stays.
      const double per_rock = std::max(R::rockSecs, plain_hp(p) / power);
      const double x = mine.rock + (e - t) / per_rock;
      const double n = std::floor(x);
      mine.rock = rock_fraction(x - n);
      if (n > 0) {
        add_crystals(mine, news, n * plain_yield(p) * v);
        // Capped before the cast, because converting a double outside the integer's range is
        // undefined.
        const auto count = static_cast<std::uint32_t>(std::min(n, 4294967295.0));
        mine.stats.rocks = sat_add<std::uint64_t>(mine.stats.rocks, count);
        mine.finds = sat_add(mine.finds, count);
        const std::uint32_t every = rocks_per_find(mine);
        // One stretch can hold several finds: 130 finds at one per 50 give two fossils and leave
        // 30.
        while (mine.finds >= every) {
          mine.finds -= every;
          find_fossil(mine, ctx, news, p);
        }
      }
      return e;
    }
    // The floor of rushSecs makes each new metre take some time however great the power is, so t
    // moves on with each rock.
    const double per_rock = std::max(R::rushSecs, rock_hp(mine, mine.depth) / power);
    const double need = (1 - mine.rock) * per_rock;
    if (!(t + need <= e)) {
      mine.rock = rock_fraction(mine.rock + (e - t) / per_rock);
      return e;
    }
    t += need;
    break_rock(mine, ctx, news, mine.depth, v);
  }
  return t;
}

}  // namespace

void advance_mine(MineState& mine, const MineContext& ctx, MineNews& news, double span, double now) {
  // The clock went back. Stored times move back by the same amount, which keeps what remained of
  // them: with at 1000, now 400 and a frenzy ending at 1030, it ends at 430, still 30 s away. A
  // time of 0 means none and stays 0.
  if (mine.at > now) {
    const double c = mine.at - now;
    const auto back = [c](double& x) {
      if (x > 0) x = std::max(0.0, x - c);
    };
    for (double& r : mine.ready) back(r);
    back(mine.frenzy_ends);
    back(mine.vein_ends);
    back(mine.geode_ends);
    back(mine.last_tap);
    // After a step back, claimed could lie far ahead and refuse events to come, so it is held to
    // one past the slot of now + 1. The extra second matches the one by which claim accepts an
    // event early.
    const double slot = std::floor(std::max((now + 1) / R::eventSlot, 0.0));
    const std::uint64_t limit = slot >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                               : sat_add(static_cast<std::uint64_t>(slot), std::uint64_t{1});
    mine.claimed = std::min(mine.claimed, limit);
  }
  if (!(span > 0)) span = 0;
  const double start = now - span;
  // The fuse ran out before the stretch that is dug, so there is no digging left that could save
  // the geode.
  if (mine.geode_ends > 0 && mine.geode_ends <= start) lose_geode(mine, news);
  double run = span;
  if (!ctx.looking) {
    // Unseen digging ends when the cart is full: with a capacity of 7200 s and 7000 s used, a span
    // of 600 s digs for 200 s.
    const double room = cart_capacity(mine, ctx) - mine.unattended;
    run = room > 0 ? std::min(span, room) : 0;
    mine.unattended = add_money(mine.unattended, run);
  }
  const double end = start + run;
  double t = start;
  const bool hiring = mine.auto_buy && upgrade(mine, "foreman") > 0;
  while (t < end) {
    // Power and payout must be constant within a span, so it ends at the next of these times. From
    // 0 to 100 with a frenzy until 30 and a vein until 70, the spans are 0-30, 30-70 and 70-100.
    // Hiring adds a cut each minute, so new diggers soon count.
    double e = hiring ? std::min(end, t + 60) : end;
    for (double cap : {mine.frenzy_ends, mine.vein_ends, mine.geode_ends})
      if (cap > t) e = std::min(e, cap);
    double power = digger_rate(mine, ctx);
    if (t < mine.frenzy_ends) power = money(power + R::frenzyTaps * tap_power(mine, ctx));
    const double v = t < mine.vein_ends ? R::veinMult : 1;
    t = dig_span(mine, ctx, news, t, e, power, v);
    if (mine.geode_ends > 0 && t >= mine.geode_ends) lose_geode(mine, news);
    if (hiring) auto_hire(mine, ctx);
  }
  // The fuse burns on during time that a full cart left undug.
  if (mine.geode_ends > 0 && now >= mine.geode_ends) lose_geode(mine, news);
  // Set to now even if less was dug; the time left out isn't made up later.
  mine.at = now;
}

void award_feats_and_hats(GameState& game, MineNews& news) {
  MineState& mine = game.mine;
  const auto counter = [&mine](std::string_view stat) -> std::uint64_t {
    if (stat == "rocks") return mine.stats.rocks;
    if (stat == "geodes") return mine.stats.geodes;
    if (stat == "taps") return mine.stats.taps;
    if (stat == "weak") return mine.stats.weak;
    if (stat == "events") return mine.stats.events;
    if (stat == "hired") return mine.stats.hired;
    // paid_to outlives a new shaft, which resets max_depth, so the depth once reached keeps
    // counting.
    if (stat == "depth") return std::max(mine.max_depth, mine.paid_to);
    if (stat == "shafts") return mine.shafts;
    if (stat == "fossils") return static_cast<std::uint64_t>(std::count_if(mine.fossils.begin(), mine.fossils.end(), [](std::uint32_t f) { return f > 0; }));
    return 0;
  };
  for (std::uint32_t i = 0; i < R::feats.size(); ++i) {
    if (std::find(mine.feats.begin(), mine.feats.end(), i) != mine.feats.end()) continue;
    if (counter(R::feats[i].stat) < R::feats[i].at) continue;
    mine.feats.push_back(i);
    news.feats.emplace_back(R::feats[i].id);
  }
  for (std::uint32_t layer = 0; layer < R::layers.size(); ++layer) {
    // A list too short to hold the layer counts as incomplete and isn't read.
    bool all = mine.fossils.size() >= (layer + 1) * R::fossilsPerLayer;
    for (std::uint32_t s = 0; all && s < R::fossilsPerLayer; ++s) all = mine.fossils[layer * R::fossilsPerLayer + s] > 0;
    const std::string_view hat = R::layers[layer].hat;
    if (!all || std::find(game.hats.begin(), game.hats.end(), hat) != game.hats.end()) continue;
    game.hats.emplace_back(hat);
    news.hats.emplace_back(hat);
  }
}

std::int32_t mine_day(double now) {
  // The day turns at 04:00, so 03:59 on 10 May still counts as 9 May. The clamp keeps the cast to
  // time_t in range.
  const double shifted = std::clamp(now - 14400, -1e15, 1e15);
  const auto when = static_cast<time_t>(std::floor(shifted));
  struct tm local {};
  if (!localtime_r(&when, &local)) return kOrdinalOfEpoch;
  using namespace std::chrono;
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  const auto days_since = static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) + kOrdinalOfEpoch;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(days_since, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Party members without a known class are left out; one without a hero entry counts as tier 0.
MineContext build_mine_context(const GameState& game, const KeyMap<HeroClass>& classes, bool looking, double now) {
  MineContext ctx;
  for (const std::string& key : game.party) {
    auto c = classes.find(key);
    if (c == classes.end()) continue;
    auto h = game.heroes.find(key);
    ctx.party.push_back({c->second, h == game.heroes.end() ? 0u : h->second.tier});
  }
  ctx.record = game.record;
  ctx.stars = game.stars;
  ctx.day = mine_day(now);
  ctx.looking = looking;
  return ctx;
}

MineNews catch_up_mine(GameState& game, const KeyMap<HeroClass>& classes, bool looking, double now) {
  const MineContext ctx = build_mine_context(game, classes, looking, now);
  MineNews news;
  // A gap of 0 or less still calls advance_mine, which then moves the stored times back with the
  // clock.
  const double gap = now - game.mine.at;
  advance_mine(game.mine, ctx, news, gap > 0 ? std::min(gap, 20.0) : 0, now);
  return news;
}

void mine_care_step(GameState& game, const KeyMap<HeroClass>& classes, bool looking, double minutes, double now) {
  const MineContext ctx = build_mine_context(game, classes, looking, now);
  // Copied before the run, to tell a first find from a duplicate: news.fossils lists both, the
  // away report only first finds.
  const std::vector<std::uint32_t> before = game.mine.fossils;
  MineNews news;
  const double gap = now - game.mine.at;
  const double span = std::min(60 * minutes, gap > 0 ? gap : 0);
  advance_mine(game.mine, ctx, news, span, now);
  award_feats_and_hats(game, news);
  if (looking) return;
  Away& away = game.away;
  away.mine_metres = sat_add(away.mine_metres, news.metres);
  away.mine_crystals = add_money(away.mine_crystals, news.crystals);
  away.cart_full = game.mine.unattended >= cart_capacity(game.mine, ctx);
  for (std::size_t i = 0; i < game.mine.fossils.size(); ++i) {
    const bool was = i < before.size() && before[i] > 0;
    const auto index = static_cast<std::uint32_t>(i);
    if (!was && game.mine.fossils[i] > 0 &&
        std::find(away.mine_fossils.begin(), away.mine_fossils.end(), index) == away.mine_fossils.end())
      away.mine_fossils.push_back(index);
  }
  away.mine_hats.insert(away.mine_hats.end(), news.hats.begin(), news.hats.end());
  away.mine_feats.insert(away.mine_feats.end(), news.feats.begin(), news.feats.end());
}

json::Json mine_news_json(const MineNews& news) {
  json::Json j = json::Json::object();
  j["metres"] = news.metres;
  // JSON has no infinity or NaN, so such an amount becomes null.
  j["crystals"] = std::isfinite(news.crystals) ? json::Json(news.crystals) : json::Json(nullptr);
  j["geodes"] = news.geodes;
  j["geodesLost"] = news.geodes_lost;
  j["ore"] = news.ore;
  j["fossils"] = news.fossils;
  j["relics"] = news.relics;
  j["hats"] = news.hats;
  j["event"] = news.event ? json::Json(*news.event) : json::Json(nullptr);
  j["skillsReset"] = news.skills_reset;
  j["feats"] = news.feats;
  return j;
}

// Writes the same fields in the same order as mine_news_json; a new field has to go into both.
void write_mine_news(io::PrettyWriter& w, const MineNews& news) {
  w.begin_object();
  w.key("metres").number(news.metres);
  w.key("crystals").real(news.crystals);
  w.key("geodes").number(news.geodes);
  w.key("geodesLost").number(news.geodes_lost);
  w.key("ore").number(news.ore);
  w.key("fossils").begin_array();
  for (std::uint32_t f : news.fossils) w.number(f);
  w.end_array();
  w.key("relics").number(news.relics);
  w.key("hats").begin_array();
  for (const std::string& h : news.hats) w.text(h);
  w.end_array();
  w.key("event").optional_text(news.event);
  w.key("skillsReset").boolean(news.skills_reset);
  w.key("feats").begin_array();
  for (const std::string& f : news.feats) w.text(f);
  w.end_array();
  w.end_object();
}

}  // namespace tumbleden::game
