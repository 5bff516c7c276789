// The player's work on the Mine: tap batches with their rate limit and combo, and the orders' checks
// and effects.
#include "quest/mine_orders.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quest/mine_rules.hpp"

namespace tumbleden::game {
namespace {

// A whole number of 90-second event slots: 1.8e9 / 90 = 20000000, so the clock starts exactly at
// the beginning of a slot.
constexpr double kNow = 1.8e9;

// depth and max_depth move together, so the mine stands at its deepest metre. Both at and last_tap
// are kNow, which makes the gap of a first tap batch count from there.
GameState game_at(std::uint32_t depth = 10) {
  GameState g = default_game_state();
  g.mine.depth = g.mine.max_depth = depth;
  g.mine.seed = 777;
  g.mine.at = kNow;
  g.mine.last_tap = kNow;
  return g;
}

MineContext context() {
  MineContext c;
  c.record = 130;
  c.looking = true;
  return c;
}

// An empty string means the order was taken, so a caller can check for success with "". The order
// really runs on g, and its news is dropped.
std::string refusal(GameState& g, const MineOrder& order) {
  MineNews news;
  Result<void> r = run_mine_order(g, order, context(), news);
  return r ? std::string() : r.error();
}

// The allowance is 15 taps a second of the gap since the last batch, and a batch passes the
// smaller of that and the taps sent.
TEST(MineTaps, RateLimitCarriesTheFraction) {
  struct Case {
    double gap;
    std::uint32_t taps, accepted;
  };
  // Two seconds allow 2 * 15 = 30 of the 100 taps. Thirty seconds would allow 450 but pass 300, so
  // a long pause saves up no more than 20 s. A gap of zero or below passes nothing.
  const Case cases[] = {{2, 100, 30}, {30, 4294967295u, 300}, {0, 10, 0}, {-50, 10, 0}};
  for (const Case& c : cases) {
    GameState g = game_at();
    MineNews news;
    EXPECT_EQ(mine_taps(g, context(), news, c.taps, 0, kNow + c.gap), c.accepted) << c.gap;
  }
  // Many tiny batches pass no more than the rate over their time (ceil would pass one each).
  GameState g = game_at();
  MineNews news;
  mine_taps(g, context(), news, 10, 0, kNow + 1);
  std::uint32_t passed = 0;
  // Each 0.01 s step is worth 0.15 of a tap, so the fraction must be carried: rounding down each
  // time would pass none. The whole second is worth 15, and 14 is accepted for floating-point
  // rounding. The 5 taps left unused by the batch before aren't added, or 20 would pass.
  for (int i = 1; i <= 100; ++i) passed += mine_taps(g, context(), news, 10, 0, kNow + 1 + i * 0.01);
  EXPECT_LE(passed, 15u);
  EXPECT_GE(passed, 14u);
  // The statistics count accepted taps, not those sent.
  EXPECT_EQ(g.mine.stats.taps, 10u + passed);
}

// All ten taps claim to be weak hits, but the time passed limits how many are believed; the others
// still count as ordinary taps.
TEST(MineTaps, WeakSpotsAndCombo) {
  GameState g = game_at(0);
  MineNews news;
  mine_taps(g, context(), news, 10, 10, kNow + 3);  // 6 s spots: ceil(0.5) + 1
  EXPECT_EQ(g.mine.stats.weak, 2u);
  // Metre 0 has 6 hit points: 2 weak taps (5 each) break it, the rest are ordinary.
  EXPECT_EQ(g.mine.depth, 2u);

  // The combo factor: 1.0 for taps 1-10, 1.1 from the 11th, 2.0 from the 101st.
  GameState c = game_at(300);  // a rock far too hard to break
  c.mine.combo = 10;
  c.mine.feats = {18, 19};  // earned already, so the multiplier stays put
  // The number of plain taps this rock takes, so a plain tap moves rock by 1 / hp. It is measured
  // once, before the combo changes, and serves all three checks below, which leaves the combo as
  // the one thing that differs.
  const double hp = rock_hp(c.mine, 300) / tap_power(c.mine, context());
  // The combo stands at 10, so this is the 11th tap of the chain and the first to get 1.1.
  mine_taps(c, context(), news, 1, 0, kNow + 1);
  EXPECT_DOUBLE_EQ(c.mine.rock, 1.1 / hp);
  // rock holds the broken fraction and adds up over batches, so it is cleared to measure the next
  // tap alone.
  c.mine.rock = 0;
  // The next tap is the 101st. It comes one second after the last, within the 2.5 s that keep a
  // chain going.
  c.mine.combo = 100;
  mine_taps(c, context(), news, 1, 0, kNow + 2);
  EXPECT_DOUBLE_EQ(c.mine.rock, 2.0 / hp);
  c.mine.rock = 0;
  mine_taps(c, context(), news, 1, 0, kNow + 5);  // a pause over 2.5 s starts a new chain
  EXPECT_EQ(c.mine.combo, 1u);
  EXPECT_DOUBLE_EQ(c.mine.rock, 1.0 / hp);
}

// One game serves the whole table, as a refused order leaves it unchanged. The values are set so
// that each row meets the refusal it is after: upgrades 0 and 7 at their ends, and 50 relics,
// worth two points, with perks[0] already at 2.
TEST(MineOrders, Refusals) {
  GameState g = game_at();
  g.mine.crystals = 1e4;
  g.mine.upgrades[0] = 20;
  g.mine.upgrades[7] = 1;
  g.mine.relics = 50;
  g.mine.perks[0] = 2;
  // Names are matched by case: "IRON" and "Start" are unknown, though "start" is a perk. A digger
  // count of zero is answered like an unknown digger, and the largest count is refused by its
  // price.
  const std::pair<MineOrder, std::string> cases[] = {
      {order::Digger{7, 1}, "There's no such digger."},
      {order::Digger{0, 0}, "There's no such digger."},
      {order::Digger{0, 4294967295u}, "Not enough crystals."},
      {order::Upgrade{"IRON"}, "There's no such upgrade."},
      {order::Upgrade{"pick"}, "Pickaxe can't go any further."},
      {order::Upgrade{"foreman"}, "Foreman can't go any further."},
      {order::Upgrade{"dynamite"}, "Not enough crystals."},
      {order::Skill{"nap"}, "There's no such skill."},
      {order::Skill{"frenzy"}, "That skill isn't bought yet."},
      {order::Geode{}, "There's no geode in front of you."},
      {order::TakeOre{}, "The crate is empty: geodes fill it."},
      {order::NewShaft{}, "A new shaft opens past 100 m."},
      {order::Perk{"Start"}, "There's no such perk."},
      {order::Perk{"fuse"}, "The altar gives a point every 25 relics."},
      {order::Skin{"wood"}, "There's no such pickaxe."},
      {order::Skin{"copper"}, "That pickaxe comes with an achievement."},
      {order::Claim{18446744073709551615ull}, ""},  // filled below: depends on the slot's draw
  };
  // Taken once ahead of the loop, so a change left by any row also shows in the rows after it.
  const MineState before = g.mine;
  // The claim row has an empty text and is skipped; the text alone couldn't be foretold, so its
  // refusal is checked separately further down.
  for (const auto& [order, text] : cases) {
    if (text.empty()) continue;
    EXPECT_EQ(refusal(g, order), text) << tag_of(order);
    EXPECT_EQ(g.mine, before) << tag_of(order);
  }
  GameState foremanless = game_at();
  EXPECT_EQ(refusal(foremanless, order::Foreman{true, true}), "Hire the foreman first.");
  // Record 9 opens the mine down to metre 99, and this one stands at 100. The closed layer is
  // reported, not the lack of a geode.
  GameState closed = game_at(100);
  MineNews news;
  MineContext shallow = context();
  shallow.record = 9;
  EXPECT_EQ(run_mine_order(closed, order::Geode{}, shallow, news).error(), "That layer isn't open yet.");
  // The last slot there is: never claimable, whatever it holds.
  EXPECT_FALSE(run_mine_order(g, order::Claim{18446744073709551615ull}, context(), news));
  // After all those refusals the same game still takes a valid order. Here iron needs no
  // achievement, unlike copper.
  EXPECT_EQ(refusal(g, order::Skin{"iron"}), "");
}

TEST(MineOrders, DiggersSkillsOreAndDynamite) {
  GameState g = game_at();
  // One hundredth above the price of ten diggers of kind 3, so the purchase just fits and leaves
  // about 0.01.
  g.mine.crystals = 263948.35;
  EXPECT_EQ(refusal(g, order::Digger{3, 10}), "");
  EXPECT_NEAR(g.mine.crystals, 0.01, 0.005);  // the price is 263948.34 to two places
  EXPECT_EQ(g.mine.diggers[3], 10u);
  EXPECT_EQ(g.mine.stats.hired, 10u);

  g.mine.upgrades[4] = 1;
  // The wait is rounded up to whole seconds: 11.2 becomes 12, so the player is never told a time
  // that is too short.
  g.mine.ready[0] = kNow + 11.2;
  EXPECT_EQ(refusal(g, order::Skill{"frenzy"}), "Ready in 12 s.");
  // A ready time equal to the mine's clock already counts as ready.
  g.mine.ready[0] = kNow;
  EXPECT_EQ(refusal(g, order::Skill{"frenzy"}), "");
  EXPECT_EQ(g.mine.frenzy_ends, kNow + 30);
  // The cooldown runs from the start of the skill, not its end: frenzy lasts 30 s and can be used
  // again 600 s after it began.
  EXPECT_EQ(g.mine.ready[0], kNow + 600);

  g.mine.upgrades[6] = 1;
  const std::uint64_t rocks = g.mine.stats.rocks;
  EXPECT_EQ(refusal(g, order::Skill{"dynamite"}), "");
  EXPECT_EQ(g.mine.stats.rocks, rocks + 1);  // one rock at most
  // Whatever power is left after the blast is not carried into the next rock.
  EXPECT_EQ(g.mine.rock, 0);

  // The order moves the whole crate into the game's ore and empties it, so a second take straight
  // after is refused.
  g.mine.ore_crate = 8;
  EXPECT_EQ(refusal(g, order::TakeOre{}), "");
  EXPECT_EQ(g.ore, 8u);
  EXPECT_EQ(refusal(g, order::TakeOre{}), "The crate is empty: geodes fill it.");
}

// Relics are paid for depth not yet paid for, and paid_to remembers how far that goes across
// shafts.
TEST(MineOrders, NewShaftsPayRelicsOnce) {
  GameState g = game_at(260);
  g.mine.upgrades = {3, 1, 1, 2, 1, 1, 1, 1};
  g.mine.diggers[2] = 40;
  g.mine.fossils[5] = 1;
  MineNews news;
  ASSERT_TRUE(run_mine_order(g, order::NewShaft{}, context(), news));
  EXPECT_EQ(news.relics, 160u);
  EXPECT_EQ(g.mine.relics, 160u);
  EXPECT_EQ(g.mine.paid_to, 260u);
  EXPECT_EQ(g.mine.depth, 0u);
  EXPECT_EQ(g.mine.crystals, 50);
  // Upgrades 3 and 7 outlive the shaft and the other six start again. Diggers go too, while
  // fossils, relics and feats stay.
  EXPECT_EQ(g.mine.upgrades, (std::vector<std::uint32_t>{0, 0, 0, 2, 0, 0, 0, 1}));
  EXPECT_EQ(g.mine.diggers, std::vector<std::uint32_t>(7));
  EXPECT_EQ(g.mine.fossils[5], 1u);
  EXPECT_NE(std::find(g.mine.feats.begin(), g.mine.feats.end(), 18u), g.mine.feats.end());  // depth_100 stays earned
  EXPECT_EQ(refusal(g, order::NewShaft{}), "A new shaft opens past 100 m.");
  // 150 m is past the 100 m a shaft needs, but not past the 260 m already paid, so the second
  // condition refuses it.
  g.mine.max_depth = 150;
  EXPECT_EQ(refusal(g, order::NewShaft{}), "Dig past 260 m for more relics.");
  // Six perk points from 160 relics; a Head start shaft begins with 1000.
  EXPECT_EQ(refusal(g, order::Perk{"start"}), "");
  // 300 m passes both conditions. The start perk replaces the 50 crystals of a plain new shaft
  // with 1000.
  g.mine.max_depth = 300;
  ASSERT_TRUE(run_mine_order(g, order::NewShaft{}, context(), news));
  EXPECT_EQ(g.mine.crystals, 1000);
}

TEST(MineOrders, EventClaimsBySlot) {
  GameState g = game_at();
  // The first slots with and without an event for this seed.
  std::uint64_t with = 0, without = 0;
  bool found_with = false, found_without = false;
  const std::uint64_t base = static_cast<std::uint64_t>(kNow / 90);
  // Slots can be asked about in any order without touching the mine, so the test simply tries up
  // to 50 from the current one until it has one of each kind.
  for (std::uint64_t n = base; n < base + 50 && !(found_with && found_without); ++n) {
    if (mine_event(g.mine, n)) {
      if (!found_with) with = n, found_with = true;
    } else if (!found_without) {
      without = n, found_without = true;
    }
  }
  ASSERT_TRUE(found_with && found_without);
  EXPECT_EQ(refusal(g, order::Claim{without}), "There was nothing there.");
  const MineEvent e = *mine_event(g.mine, with);
  // An event begins inside its own 90 s slot, at most 78 s in, which leaves at least 12 s of the
  // slot after its start.
  EXPECT_GE(e.start, with * 90.0);
  EXPECT_LE(e.start, with * 90.0 + 78);
  // Two seconds before the start the claim is refused, with the same sentence a late one gets.
  // Fourteen seconds after the start it is still taken.
  g.mine.at = e.start - 2;
  EXPECT_EQ(refusal(g, order::Claim{with}), "Too late: it's gone.");
  g.mine.at = e.start + 14;
  MineNews news;
  ASSERT_TRUE(run_mine_order(g, order::Claim{with}, context(), news));
  EXPECT_EQ(news.event, std::string(mine_rules::events[e.kind]));
  // claimed holds the first slot still open to claims, so claiming one slot also closes every
  // earlier one.
  EXPECT_EQ(g.mine.claimed, with + 1);
  EXPECT_EQ(g.mine.stats.events, 1u);
  EXPECT_EQ(refusal(g, order::Claim{with}), "That's been taken already.");
  const std::uint64_t rolls = g.mine.rolls;
  (void)mine_event(g.mine, with + 7);
  EXPECT_EQ(g.mine.rolls, rolls);  // slots draw nothing
}

}  // namespace
}  // namespace tumbleden::game
