// The Mine's engine: the quantities, the draws, what a broken rock pays, and runs over time.
#include "quest/mine.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "quest/mine_orders.hpp"
#include "quest/mine_rules.hpp"

namespace tumbleden::game {
namespace {

constexpr double kNow = 1.8e9;

// A fixed seed and clock make every draw and timer repeatable. max_depth equals depth, so the next
// rock broken in front also sets a new depth.
MineState mine_at(std::uint32_t depth) {
  MineState m = default_mine_state();
  m.depth = m.max_depth = depth;
  m.seed = 12345;
  m.at = kNow;
  return m;
}

// Record 130 opens all layers by default, and looking keeps the cart limit out of tests that
// aren't about it.
MineContext context(std::uint32_t record = 130, bool looking = true) {
  MineContext c;
  c.record = record;
  c.looking = looking;
  c.day = 740000;
  return c;
}

// The large expected values are written to two places, so results are rounded before an exact
// comparison.
double round2(double x) { return std::round(x * 100) / 100; }

TEST(MineQuantities, RocksByMetre) {
  const MineState m = mine_at(0);
  struct Case {
    std::uint32_t metre;
    double hp_factor, yield_factor, fuse;
  };
  // Every 25th metre, counted from 1, is a geode: metres 24 and 49 have ten times the hit points
  // and yield. Every 100th is a guardian, with 30 times the hit points, 50 times the yield and a
  // fuse of 45 s in place of 30. Metre 23 is the plain neighbour.
  const Case cases[] = {{0, 1, 1, 30}, {23, 1, 1, 30}, {24, 10, 10, 30}, {49, 10, 10, 30}, {99, 30, 50, 45}, {199, 30, 50, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metre);
    EXPECT_DOUBLE_EQ(rock_hp(m, c.metre), plain_hp(c.metre) * c.hp_factor);
    EXPECT_DOUBLE_EQ(rock_yield(m, c.metre), plain_yield(c.metre) * c.yield_factor);
    EXPECT_EQ(fuse_secs(m, c.metre), c.fuse);
  }
  // The cases above compare against plain_hp and plain_yield themselves; these two fixed amounts
  // also catch a change in those curves.
  EXPECT_EQ(round2(rock_hp(m, 137)), 804602.67);
  EXPECT_EQ(round2(rock_yield(m, 149)), 5657693.97);
  // Behind the rock in front every metre is plain.
  const MineState deep = mine_at(150);
  EXPECT_EQ(rock_hp(deep, 149), plain_hp(149));
  EXPECT_EQ(rock_yield(deep, 99), plain_yield(99));
  EXPECT_EQ(layer_of(99), 0u);
  EXPECT_EQ(layer_of(100), 1u);
  // Layers stop at index 11 however deep the metre is, so a lookup by layer stays within twelve
  // entries.
  EXPECT_EQ(layer_of(4294967295u), 11u);
  EXPECT_FALSE(is_geode(4294967295u));  // (m + 1) does not wrap to 0
}

TEST(MineQuantities, OpenDepthFollowsTheRecord) {
  // The limits are the last open metre, hence 99 and not 100. One step of the record from 9 to 10
  // opens the next hundred, and 130 lifts the limit.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 99}, {9, 99}, {10, 199}, {129, 1099}, {130, kAllOpen}, {4294967295u, kAllOpen}};
  for (auto [record, deepest] : cases) EXPECT_EQ(open_depth(record), deepest) << record;
}

TEST(MineQuantities, DiggersPartyAndPrices) {
  EXPECT_DOUBLE_EQ(digger_output(0, 9), 0.3 * 9);
  // The tenth digger doubles the output of all ten, not just its own. By 200 diggers there have
  // been six doublings, a factor of 64.
  EXPECT_DOUBLE_EQ(digger_output(0, 10), 0.3 * 10 * 2);
  EXPECT_DOUBLE_EQ(digger_output(1, 200), 2.0 * 200 * 64);
  // An index past the seven kinds digs nothing instead of reading outside the table.
  EXPECT_EQ(digger_output(7, 5), 0);

  MineState m = mine_at(0);
  EXPECT_EQ(round2(digger_cost(m, 3, 10)), 263948.34);
  // A price too large for a double isn't finite, which no purse of finite crystals can cover.
  EXPECT_FALSE(std::isfinite(digger_cost(m, 0, 4294967295u)));
  m.upgrades[0] = 3;
  // The price grows eightfold per level already bought: 8^3 = 512 at level 3.
  EXPECT_DOUBLE_EQ(upgrade_price(m, 0), 25.0 * 512);

  MineContext c = context();
  // One hero of each class, so each bonus can be read by itself. The guardian is of tier 0 and
  // still adds half an hour, so tiers count from a first step, not from nothing.
  c.party = {{HeroClass::knight, 1}, {HeroClass::beast, 20}, {HeroClass::guardian, 0}, {HeroClass::mystic, 2}};
  const PartyBonuses b = party_mine_bonuses(c);
  EXPECT_DOUBLE_EQ(b.tap, 1.5);
  EXPECT_DOUBLE_EQ(b.weak_factor, 0.4);
  EXPECT_DOUBLE_EQ(b.cart_hours, 0.5);
  EXPECT_DOUBLE_EQ(b.weak_mult, 6.5);

  // Pickaxe 3, one knight of tier 1, a relic, a star, a feat; Sharp eye adds 2% of the diggers per level.
  m.relics = 1;
  m.feats = {0};
  m.diggers[1] = 5;
  m.upgrades[1] = 2;
  c.stars = 1;
  // Drops everyone but the knight, so the other classes add nothing to the sums below.
  c.party.resize(1);
  const double mult = 1.09 * 1.05 * 1.02;
  EXPECT_DOUBLE_EQ(mine_multiplier(m, c), mult);
  EXPECT_DOUBLE_EQ(digger_rate(m, c), 10 * mult);
  // Pickaxe level 3 gives 8, the knight multiplies it by 1.5, and two levels of Sharp eye add 4%
  // of the diggers' 10 a second. The multiplier enters each part once; applying it again to the
  // digger share would square it.
  EXPECT_DOUBLE_EQ(tap_power(m, c), 8 * 1.5 * mult + 0.04 * 10 * mult);

  m.upgrades[3] = 9;  // a level past the table uses its last row
  m.perks[3] = 1;
  // Capacity is in seconds: the last row's 24 hours plus 2 from the perk.
  EXPECT_DOUBLE_EQ(cart_capacity(m, c), (24 + 2) * 3600);
  // Without the perk it takes 400 rocks, and three levels bring that to 220. Nine levels stop at
  // 1, so the count can't reach zero or wrap below it.
  m.perks[6] = 3;
  EXPECT_EQ(rocks_per_find(m), 220u);
  m.perks[6] = 9;
  EXPECT_EQ(rocks_per_find(m), 1u);
}

TEST(MineQuantities, BlockedAtAGeodeOrTheLastOpenMetre) {
  struct Case {
    std::uint32_t depth, record;
    double geode_ends;
    bool blocked;
    std::uint32_t mined;
  };
  // Depth 24 is blocked until a fuse burns, and the work goes to metre 23 meanwhile. Depth 100
  // with record 9 lies past the last open metre, so metre 99 is dug instead.
  const Case cases[] = {{10, 0, 0, false, 10}, {24, 0, 0, true, 23}, {24, 0, kNow + 5, false, 24},
                        {100, 9, 0, true, 99}, {100, 10, 0, false, 100}, {1500, 130, 0, false, 1500}};
  for (const Case& c : cases) {
    MineState m = mine_at(c.depth);
    m.geode_ends = c.geode_ends;
    EXPECT_EQ(is_blocked(m, context(c.record)), c.blocked) << c.depth;
    EXPECT_EQ(mined_depth(m, context(c.record)), c.mined) << c.depth;
  }
}

TEST(MineRoll, CountsDrawsAndMixesTheSeed) {
  EXPECT_EQ(mine_mix(0), 0xE220A8397B1DCDAFull);  // SplitMix64's first output from 0
  MineState m = mine_at(0);
  const double first = mine_roll(m);
  EXPECT_EQ(m.rolls, 1u);
  // The first draw rebuilt by hand: the draw's number is mixed, combined with the seed and mixed
  // again. The top 53 bits times 2^-53 then give a double from 0 up to but not including 1.
  const std::uint64_t r = mine_mix(12345u ^ 0x6D696E65ull ^ mine_mix(1));
  EXPECT_EQ(first, static_cast<double>(r >> 11) * 0x1p-53);
  // The roll count is the part of the state that moves, so the same mine gives another number on
  // its next draw.
  EXPECT_NE(first, mine_roll(m));
  MineState other = mine_at(0);
  other.seed = 54321;
  EXPECT_NE(first, mine_roll(other));
}

TEST(MineBreak, GeodesGuardiansAndFossils) {
  MineContext c = context();
  MineNews news;
  // A guardian with unfound fossils gives the first one and draws nothing.
  MineState m = mine_at(99);
  // Fossil 0 is known already, which makes 1 the first unfound one of the layer.
  m.fossils[0] = 2;
  m.geode_ends = kNow + 10;
  break_rock(m, c, news, 99, 1);
  EXPECT_EQ(m.rolls, 0u);
  EXPECT_EQ(news.fossils, std::vector<std::uint32_t>{1});
  EXPECT_EQ(m.fossils[1], 1u);
  // Breaking the rock puts out its fuse; a time left standing would be taken for the next geode's.
  EXPECT_EQ(m.geode_ends, 0);
  EXPECT_EQ(m.depth, 100u);
  EXPECT_EQ(m.max_depth, 100u);
  EXPECT_EQ(news.metres, 1u);
  EXPECT_EQ(news.geodes, 1u);
  EXPECT_EQ(news.ore, 2u);
  EXPECT_DOUBLE_EQ(news.crystals, plain_yield(99) * 50);

  // A fossil found again pays 60 s of the better of taps and diggers.
  MineState d = mine_at(5);
  // With all 48 found, whichever one is drawn has to be a repeat, so the test doesn't depend on
  // the draw.
  d.fossils.assign(48, 1);
  d.diggers[0] = 5;  // 1.5 a second, above the single tap
  MineNews dup;
  find_fossil(d, c, dup, 5);
  ASSERT_EQ(dup.fossils.size(), 1u);
  EXPECT_EQ(d.fossils[dup.fossils[0]], 2u);
  // 5 * 0.3 = 1.5 a second over 60 s.
  EXPECT_DOUBLE_EQ(dup.crystals, 90);

  // Every rocks_per_find-th plain rock draws a fossil from its layer.
  MineState f = mine_at(150);
  // One short of the 400 plain rocks per find, so this break completes the count and resets it.
  // Metre 150 is in layer 1, whose four fossils are 4 to 7.
  f.finds = 399;
  MineNews found;
  break_rock(f, c, found, 150, 1);
  EXPECT_EQ(f.finds, 0u);
  ASSERT_EQ(found.fossils.size(), 1u);
  EXPECT_GE(found.fossils[0], 4u);
  EXPECT_LT(found.fossils[0], 8u);
}

TEST(MineBreak, OreCapAcrossGameDays) {
  MineState m = mine_at(24);
  m.ore_day = 740000;
  // One below the daily limit of 8, so just one of the next two ore fits and the other is dropped.
  m.ore_today = 7;
  MineNews news;
  MineContext c = context();
  add_mine_ore(m, c, news, 2);
  EXPECT_EQ(m.ore_crate, 1u);
  c.day = 739999;  // a clock one day back keeps the count
  add_mine_ore(m, c, news, 2);
  EXPECT_EQ(m.ore_crate, 1u);
  EXPECT_EQ(m.ore_day, 740000);
  // A later day starts the count anew, but the crate keeps its ore: 1 + 2 = 3. The news adds up
  // what was accepted, 3 of the 6 offered.
  c.day = 740001;
  add_mine_ore(m, c, news, 2);
  EXPECT_EQ(m.ore_crate, 3u);
  EXPECT_EQ(m.ore_today, 2u);
  EXPECT_EQ(news.ore, 3u);
}

// Record 9 closes everything past 99. Breaking the guardian moves the depth to 100, and the
// diggers then return to 99, now behind the front and therefore plain.
TEST(MineAdvance, ShallowRecordReBreaksTheGuardianMetre) {
  MineState m = mine_at(99);
  m.diggers[3] = 100;  // far more than enough for the guardian's fuse
  m.geode_ends = kNow + 45;
  MineNews news;
  advance_mine(m, context(9), news, 20, kNow + 20);
  EXPECT_EQ(m.depth, 100u);
  EXPECT_EQ(m.max_depth, 100u);
  EXPECT_GT(m.stats.rocks, 20u);  // metre 99 again and again, as a plain rock
  EXPECT_EQ(news.geodes, 1u);
  // The limit leaves room for one guardian's pay and some forty plain rocks, so paying the
  // guardian's factor on the repeats would go over it.
  EXPECT_LT(news.crystals, plain_yield(99) * 50 + plain_yield(99) * 2 * 20 + 1);
  EXPECT_EQ(m.at, kNow + 20);
}

TEST(MineAdvance, FusesRunOut) {
  // Run out before the span: lost at once, and the diggers go back to the metre above.
  MineState m = mine_at(24);
  m.diggers[0] = 1;
  m.geode_ends = kNow - 5;
  MineNews news;
  advance_mine(m, context(), news, 10, kNow + 10);
  EXPECT_EQ(news.geodes_lost, 1u);
  EXPECT_EQ(m.geode_ends, 0);
  // Losing a geode costs the attempt, not depth: the metre in front stays the same and its fuse
  // can be lit again.
  EXPECT_EQ(m.depth, 24u);
  EXPECT_GT(m.rock, 0);

  // Running out inside the span.
  MineState w = mine_at(24);
  w.diggers[0] = 1;
  // The fuse lasts 30 s of the 40, and one digger can't break the geode in that time, so the last
  // 10 s go to the metre above.
  start_geode(w, kNow);
  MineNews lost;
  advance_mine(w, context(), lost, 40, kNow + 40);
  EXPECT_EQ(lost.geodes_lost, 1u);
  EXPECT_EQ(w.depth, 24u);
}

TEST(MineAdvance, CartFillsWhileNobodyLooks) {
  MineState m = mine_at(0);
  m.diggers[0] = 1;
  // One second short of the two hours the cart holds without upgrades, so 1 s of the 15 is dug:
  // 0.3 of metre 0's 6 hit points.
  m.unattended = 7199;
  MineNews news;
  advance_mine(m, context(130, false), news, 15, kNow + 15);
  EXPECT_EQ(m.unattended, 7200);
  EXPECT_DOUBLE_EQ(m.rock, 0.3 / 6);  // one second dug
  const MineState full = m;
  advance_mine(m, context(130, false), news, 15, kNow + 30);
  EXPECT_EQ(m.rock, full.rock);
  // The clock moves on even when nothing is dug; otherwise the lost time would be dug later in one
  // go.
  EXPECT_EQ(m.at, kNow + 30);
  // Looked at, the cart doesn't count.
  advance_mine(m, context(130, true), news, 10, kNow + 40);
  // rock falls back when a metre breaks, so broken rocks and the current fraction are added to
  // measure progress.
  EXPECT_GT(m.rock + m.stats.rocks, full.rock + full.stats.rocks);
}

// The clock is 100 s behind the mine, so each timer moves back by 100 s and keeps its distance to
// the present. A ready time of 50 stops at 0 instead of turning negative.
TEST(MineAdvance, ClockBackMovesTimersAndDigsNothing) {
  MineState m = mine_at(5);
  m.diggers[0] = 3;
  m.at = kNow + 100;
  m.ready = {kNow + 500, 0, 50};
  m.frenzy_ends = kNow + 20;
  m.last_tap = kNow + 90;
  m.claimed = 1'000'000'000;
  MineNews news;
  advance_mine(m, context(), news, 0, kNow);
  EXPECT_EQ(m.ready, (std::vector<double>{kNow + 400, 0, 0}));
  EXPECT_EQ(m.frenzy_ends, kNow - 80);
  EXPECT_EQ(m.last_tap, kNow - 10);
  // A claimed slot far in the future would block every event until then, so it is lowered to just
  // past the current slot, with a second's slack: floor((kNow + 1) / 90) + 1 = 20000001.
  EXPECT_EQ(m.claimed, static_cast<std::uint64_t>(std::floor((kNow + 1) / 90)) + 1);
  EXPECT_EQ(m.rock, 0);
  EXPECT_EQ(m.at, kNow);
}

TEST(MineAdvance, ForemanHiresInMinuteChunksAndStartsGeodes) {
  MineState m = mine_at(0);
  m.upgrades[7] = 1;
  m.auto_buy = true;
  m.crystals = 15;
  MineNews news;
  advance_mine(m, context(), news, 3600, kNow + 3600);
  // The first mole was paid after the first minute, and what it dug bought more within the span.
  EXPECT_GE(m.diggers[0], 1u);
  EXPECT_GE(m.diggers[1], 1u);
  // Diggers hired by the foreman don't count in this statistic, which the player's own orders
  // raise.
  EXPECT_EQ(m.stats.hired, 0u);

  // With enough power the foreman lights a geode's fuse by himself and breaks it.
  MineState g = mine_at(24);
  g.upgrades[7] = 1;
  g.diggers[3] = 10;
  MineNews geo;
  advance_mine(g, context(), geo, 10, kNow + 10);
  EXPECT_GE(geo.geodes, 1u);
  EXPECT_GT(g.depth, 25u);
  // Without him the Mine waits at the metre above.
  g = mine_at(24);
  g.diggers[3] = 10;
  MineNews wait;
  advance_mine(g, context(), wait, 10, kNow + 10);
  EXPECT_EQ(g.depth, 24u);
  EXPECT_EQ(wait.geodes, 0u);
}

TEST(MineAdvance, AutoHireStopsOnHugeOrBrokenAmounts) {
  const double amounts[] = {1.7e308, std::numeric_limits<double>::infinity(), std::nan("")};
  for (double crystals : amounts) {
    MineState m = mine_at(0);
    m.crystals = crystals;
    auto_hire(m, context());
    // Summed in 64 bits, since seven 32-bit counts could wrap and make a runaway loop look small.
    std::uint64_t hired = 0;
    for (std::uint32_t n : m.diggers) hired += n;
    // Subtracting a small price from 1.7e308 or infinity changes nothing, and NaN compares false
    // with everything. Money alone can't end the hiring, so it needs a limit of its own.
    EXPECT_LE(hired, 100000u) << crystals;
  }
  MineState full = mine_at(0);
  full.crystals = 1.7e308;
  full.diggers.assign(7, 4294967295u);
  auto_hire(full, context());
  // One more digger would wrap a full count to 0, so full counts must stay as they are.
  EXPECT_EQ(full.diggers, std::vector<std::uint32_t>(7, 4294967295u));
}

TEST(MineAdvance, DamagedSaveKeepsTheInvariants) {
  MineState m = mine_at(4294967295u);
  m.max_depth = 4294967295u;
  m.crystals = 1.7e308;
  m.upgrades[7] = 1;
  m.auto_buy = true;
  m.at = kNow + 86400;
  m.last_tap = kNow + 1000;
  m.diggers.assign(7, 4294967295u);
  m.relics = 4294967295u;
  MineNews news;
  // The mine's clock is a day ahead, so the first call takes the path for a clock set back. The
  // second one digs 20 s with every count at its top.
  advance_mine(m, context(), news, 20, kNow);
  advance_mine(m, context(), news, 20, kNow + 20);
  // These hold after any advance: rock is a fraction below 1, max_depth is never behind depth,
  // which must not wrap at its top, and crystals stay finite.
  EXPECT_GE(m.rock, 0);
  EXPECT_LT(m.rock, 1);
  EXPECT_GE(m.max_depth, m.depth);
  EXPECT_TRUE(std::isfinite(m.crystals));
}

TEST(MineAwards, FeatsOnceAndHatsInLayerOrder) {
  GameState g = default_game_state();
  g.mine = mine_at(0);
  g.mine.paid_to = 260;  // a new shaft keeps the depth feat
  g.mine.stats.rocks = 150;
  // Layer 1 is completed ahead of layer 0 to show that the hats follow the order of the layers,
  // not of the finds.
  for (std::uint32_t i = 4; i < 8; ++i) g.mine.fossils[i] = 1;
  for (std::uint32_t i = 0; i < 4; ++i) g.mine.fossils[i] = 1;
  MineNews news;
  award_feats_and_hats(g, news);
  EXPECT_EQ(news.feats, (std::vector<std::string>{"rocks_100", "depth_100"}));
  EXPECT_EQ(g.mine.feats, (std::vector<std::uint32_t>{0, 18}));
  EXPECT_EQ(news.hats, (std::vector<std::string>{"rootcap", "stonehelm"}));
  // A second call on the same state must add nothing; the feats and hats already held are what
  // stops it.
  MineNews again;
  award_feats_and_hats(g, again);
  EXPECT_TRUE(again.feats.empty());
  EXPECT_TRUE(again.hats.empty());
  EXPECT_EQ(g.hats.size(), 2u);
}

TEST(MineContext, GameDayTurnsAtFourLocal) {
  const char* old = std::getenv("TZ");
  // Copied at once, because setenv may overwrite or free the text that getenv's pointer leads to.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-03-01 is day 738946 counted from 0001-01-01 as day 1.
  const double midnight = 1709251200;
  // At 3:00 the game day is still the one before; from 4:00 it is the calendar day's own number.
  EXPECT_EQ(mine_day(midnight + 3 * 3600), 738945);
  EXPECT_EQ(mine_day(midnight + 4 * 3600), 738946);
  setenv("TZ", "America/New_York", 1);  // UTC-5 that day
  tzset();
  // Eight hours after UTC midnight it is 3:00 in New York, and nine hours after it is 4:00. The
  // same turn at another UTC time shows that local time decides.
  EXPECT_EQ(mine_day(midnight + 8 * 3600), 738945);
  EXPECT_EQ(mine_day(midnight + 9 * 3600 + 1), 738946);
  // TZ belongs to the whole process, so it is put back, or removed if it wasn't set, and tzset
  // makes the time functions read it again.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(MineCareStep, AwayReportWhileNobodyLooks) {
  GameState g = default_game_state();
  g.mine = mine_at(0);
  g.mine.diggers[3] = 10;  // 1400 a second: many metres in a minute
  // The mine is 60 s behind, but the cart has room for 30, so the step both digs and fills it.
  g.mine.unattended = 7200 - 30;
  g.mine.at = kNow - 60;
  mine_care_step(g, {}, false, 1, kNow);
  EXPECT_GT(g.away.mine_metres, 0u);
  EXPECT_GT(g.away.mine_crystals, 0);
  EXPECT_TRUE(g.away.cart_full);
  EXPECT_EQ(g.mine.at, kNow);
  const Away seen = g.away;
  g.mine.unattended = 0;
  g.mine.at = kNow;
  // The minute dug while someone looks goes to the mine as usual and must leave the away report
  // untouched.
  mine_care_step(g, {}, true, 1, kNow + 60);
  EXPECT_EQ(g.away, seen);
}

json::Json mine_json(const MineState& m) {
  // The state goes through the same writer as elsewhere and is parsed back, so the golden file
  // holds the fields and number forms that writer produces.
  io::PrettyWriter w(4096, true);
  write_mine_state(w, m);
  return json::Json::parse(std::move(w).finish().value());
}

// The page runs the same engine in its own copy; these outputs for fixed inputs keep both alike.
// TUMBLEDEN_UPDATE_GOLDEN=1 writes the file anew after a deliberate change.
TEST(MineGolden, DrawsEventsAndRunsMatchTheReviewedFile) {
  using json::Json;
  Json out = Json::object();
  Json rolls = Json::array();
  // The seeds cover the smallest useful value, an ordinary one and the largest 32-bit one, where
  // arithmetic of another width would differ first.
  for (std::uint32_t seed : {1u, 12345u, 4294967295u}) {
    MineState m = default_mine_state();
    m.seed = seed;
    Json seq = Json::array();
    for (int i = 0; i < 8; ++i) seq.push_back(mine_roll(m));
    rolls.push_back({{"seed", seed}, {"rolls", seq}});
  }
  out["mineRoll"] = rolls;
  Json events = Json::array();
  // The same twelve slots are drawn with and without the luck perk, so the file shows what the
  // perk changes. Slots without an event are kept as nulls, as an event too many is an error as
  // well.
  for (std::uint32_t luck : {0u, 3u}) {
    MineState m = default_mine_state();
    m.seed = 777;
    m.perks[5] = luck;
    for (std::uint64_t slot = 20000000; slot < 20000012; ++slot) {
      const std::optional<MineEvent> e = mine_event(m, slot);
      events.push_back({{"seed", 777}, {"luck", luck}, {"slot", slot},
                        {"kind", e ? Json(std::string(mine_rules::events[e->kind])) : Json(nullptr)},
                        {"start", e ? Json(e->start) : Json(nullptr)}});
    }
  }
  out["events"] = events;
  // A starting mine, its surroundings and the seconds to advance; the runs are advanced in place
  // further down.
  struct Run {
    const char* name;
    MineState mine;
    MineContext ctx;
    double span;
  };
  std::vector<Run> runs;
  {
    MineState m = mine_at(0);
    m.diggers = {12, 3, 0, 0, 0, 0, 0};
    runs.push_back({"diggers", m, context(), 75});
  }
  {
    // Starts one metre above a geode, with the foreman hiring. Frenzy ends after 20 s and the vein
    // after 40, so rates change within the 300 s span, and record 9 closes the mine past metre 99.
    MineState m = mine_at(23);
    m.diggers = {0, 0, 10, 2, 0, 0, 0};
    m.upgrades = {1, 1, 0, 0, 1, 1, 0, 1};
    m.auto_buy = true;
    m.crystals = 5e4;
    m.frenzy_ends = kNow + 20;
    m.vein_ends = kNow + 40;
    MineContext c = context(9);
    c.party = {{HeroClass::knight, 2}, {HeroClass::mystic, 1}};
    c.stars = 3;
    runs.push_back({"foreman", m, c, 300});
  }
  {
    // The cart has 10 s left of its 7200, so most of the 60 s are lost. Metre 99 ahead is a
    // guardian, and a fossil is due within five plain rocks.
    MineState m = mine_at(98);
    m.diggers = {0, 0, 0, 40, 0, 0, 0};
    m.unattended = 7190;
    m.finds = 395;
    runs.push_back({"cart", m, context(130, false), 60});
  }
  Json advanced = Json::array();
  for (Run& r : runs) {
    // Must be built before advance_mine, which changes r.mine; afterwards "before" would hold the
    // result.
    Json one = {{"name", r.name}, {"before", mine_json(r.mine)}, {"span", r.span}, {"now", kNow + r.span},
                {"record", r.ctx.record}, {"stars", r.ctx.stars}, {"looking", r.ctx.looking}, {"day", r.ctx.day}};
    Json party = Json::array();
    for (const MineMember& p : r.ctx.party) party.push_back({static_cast<int>(p.cls), p.tier});
    one["party"] = party;
    MineNews news;
    advance_mine(r.mine, r.ctx, news, r.span, kNow + r.span);
    one["after"] = mine_json(r.mine);
    one["news"] = mine_news_json(news);
    advanced.push_back(one);
  }
  out["advanceMine"] = advanced;

  const std::string dump = out.dump(1) + "\n";
  const auto file = std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "tests/quest/golden/mine_engine.json";
  // Writing mode returns without comparing, so a run with the variable set says nothing about the
  // engine.
  if (std::getenv("TUMBLEDEN_UPDATE_GOLDEN")) {
    std::ofstream(file) << dump;
    return;
  }
  std::ifstream in(file);
  ASSERT_TRUE(in) << "no golden file " << file;
  std::stringstream want;
  want << in.rdbuf();
  // Compared as text, so key order, indentation and the last digit of each number count.
  EXPECT_EQ(dump, want.str());
}

}  // namespace
}  // namespace tumbleden::game
