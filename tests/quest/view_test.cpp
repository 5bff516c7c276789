// The game's prices and the game view: the worked values to the last bit, the key orders, what a
// closed feature shows, and saturation where a hand-edited save holds huge numbers.
#include "quest/app.hpp"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "quest/bounty.hpp"
#include "quest/gear.hpp"
#include "quest/heroes.hpp"
#include "quest/potion.hpp"
#include "quest/settle.hpp"
#include "quest/stones.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::game {
namespace {

using json::Json;

// Parsing keeps the members in the order they were written, so comparing this list checks the
// order as well as the names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// For views that must succeed. The test of a failing view calls write_game_view itself to read the
// error.
Json view_of(const GameState& g, const ViewFacts& facts = {}) { return Json::parse(write_game_view(g, facts).value()); }

// EXPECT_EQ on doubles has no tolerance, so even reordering a sum or a product inside these
// formulas can fail here.
TEST(Prices, WorkedValuesAgreeToTheLastBit) {
  EXPECT_EQ(idle_base_rate(63, 4), 2920.499912460489);
  EXPECT_EQ(idle_base_rate(0, 0), 36.0);
  EXPECT_EQ(idle_next_rate(0, 0), 50.49186230520001);
  EXPECT_EQ(level_cost(60), 555191.4966885877);
  EXPECT_EQ(levels_cost(37, 10), 560639.3986905302);
  EXPECT_EQ(train_cost(6), 19200.938758631495);
  EXPECT_EQ(evolve_cost(2), 1665574.4900657632);
  Item rare{1, Slot::ring, Rarity::rare, 3};
  EXPECT_EQ(sell_price(rare, 40, 0), 1629.3332004543386);
  Item epic{2, Slot::ring, Rarity::epic, 3};
  epic.plus = 8;
  EXPECT_EQ(salvage_ore(epic), 24u);
  EXPECT_EQ(fuse_price(2, 40, 0), 19551.99840545206);
  // Each size costs exactly three times the one below it, and the multiplication must not disturb
  // the last bit.
  EXPECT_EQ(fuse_price(1, 40, 0) * 3, fuse_price(2, 40, 0));
}

// The first level costs 300 and each one after it 1.136 times more. With 1000 gold, 300 + 340.8 =
// 640.8 buys two, and a third would bring the sum to about 1027.95. The levels left cap the count,
// and gold that is not a number buys nothing.
TEST(Prices, LevelsTheGoldCoversStopAtTheCapAndAtTheGold) {
  struct Case {
    std::uint32_t level, left;
    double gold;
    std::uint32_t n;
  };
  const Case cases[] = {
      {1, 19, 1000, 2},  {1, 19, 0, 0},       {1, 1, 1e12, 1},         {1, 19, 300, 1},
      {1, 19, 299.99, 0}, {1, 4294967295u, 1.7e308, 5505}, {4294967295u, 10, 1.7e308, 0},
      {1, 19, std::nan(""), 0},
  };
  for (const Case& c : cases) {
    const std::uint32_t n = max_affordable_levels(c.level, c.left, c.gold);
    EXPECT_EQ(n, c.n) << c.level << " " << c.gold;
    if (n > 0) { EXPECT_LE(levels_cost(c.level, n), c.gold); }
    // Together with the check above, this proves n is the largest count that fits. Rows stopped by
    // the cap are left out, as the gold might well cover one more there.
    if (n < c.left && std::isfinite(c.gold)) { EXPECT_FALSE(levels_cost(c.level, n + 1) <= c.gold); }
  }
}

// The gain is what the cleared stage is worth beyond the stage already paid for, and never less
// than 0. next_at is the first later stage with a larger gain: stages 85 to 89 all pay 9, so 87
// points to 90. The largest 32-bit value means that no such stage exists.
TEST(Stars, RebirthStarsAndTheNextStageThatPaysMore) {
  struct Case {
    std::uint32_t cleared, paid_to, gain, next_at;
  };
  const Case cases[] = {
      {59, 0, 0, 60},   {60, 0, 3, 65},     {87, 0, 9, 90},     {245, 200, 95, 250},
      {60, 60, 0, 65},  {10, 200, 0, 205},
      // S saturates near 60,000: no stage pays more, and the search ends.
      {4294967295u, 0, 4294967295u, 4294967295u}, {100, 100000, 0, 4294967295u},
      {4294967295u, 4294967295u, 0, 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pending_stars(c.cleared, c.paid_to), c.gain) << c.cleared << " " << c.paid_to;
    EXPECT_EQ(next_star_stage(c.cleared, c.paid_to), c.next_at) << c.cleared << " " << c.paid_to;
  }
  EXPECT_EQ(stars_of_cleared(87), 9u);
  EXPECT_EQ(stars_of_cleared(65), 4u);
}

// Each full 30 points of the fourth field make a heart, up to five for 150, with 29 and negative
// values giving none. The buff is 0.03 when happy plus 0.01 a heart, so the third pet still gets
// 0.03 from three hearts without being happy.
TEST(Care, HeartsHappyAndTheBuff) {
  struct Case {
    std::optional<Needs> needs;
    std::uint32_t hearts;
    bool happy;
    double buff;
  };
  const Case cases[] = {
      {Needs{60, 60, 80, 150, false}, 5, true, 0.08},
      {Needs{60, 60, 80, 29, false}, 0, true, 0.03},
      {Needs{60, 60, 80, 95, true}, 3, false, 0.03},
      {Needs{50, 60, 80, -40, false}, 0, false, 0},
      {std::nullopt, 0, false, 0},
  };
  for (const Case& c : cases) {
    const CareBonus b = care_bonus(c.needs);
    EXPECT_EQ(b.hearts, c.hearts);
    EXPECT_EQ(b.happy, c.happy);
    EXPECT_EQ(b.buff, c.buff);
  }
}

// Counts of 10, 100 and 1000 give ranks 1, 2 and 3, and 9 gives none, so the first book adds up to
// 6. Sixty kinds at rank 3 count as 52 * 3 = 156.
TEST(Book, OnlyTheBest52RanksCount) {
  EXPECT_EQ(book_bonus({{"a", 9}, {"b", 10}, {"c", 100}, {"d", 1000}}), 0.0007 * 6);
  EXPECT_EQ(book_bonus({}), 0);
  KeyMap<std::uint32_t> big;
  for (int i = 0; i < 60; ++i) big["kind" + std::to_string(i)] = 1000;
  big["zz"] = 5;
  EXPECT_EQ(book_bonus(big), 0.0007 * 156);
}

// A task moves only bounties of its own type and, for kills, its own kind, and it passes over
// empty slots.
TEST(Board, TasksStreaksAndTheClaimsGold) {
  std::vector<std::optional<Bounty>> slots = {
      Bounty{1, {TaskType::kills, "slime"}, 12, 11, 2.5}, Bounty{2, {TaskType::kills, "bat"}, 12, 0},
      std::nullopt, Bounty{3, {TaskType::reach, {}, 9}, 1, 0}, Bounty{4, {TaskType::levels}, 5, 4294967290u}};
  advance_board_tasks(slots, Task{TaskType::kills, "slime"}, 5);
  // Both the stored progress and the amount are near the 32-bit limit, so a plain addition would
  // wrap. The result must still come down to the goal of 5.
  advance_board_tasks(slots, Task{TaskType::levels}, 4294967295u);
  EXPECT_EQ(slots[0]->progress, 12u) << "capped at the goal";
  EXPECT_EQ(slots[1]->progress, 0u) << "another kind";
  EXPECT_EQ(slots[4]->progress, 5u);
  EXPECT_FALSE(bounty_done(*slots[3], 8));
  EXPECT_TRUE(bounty_done(*slots[3], 9)) << "a reach bounty is done once the stage is cleared";

  struct Case {
    std::uint32_t streak;
    std::int32_t day, today;
    std::uint32_t shown;
    bool claimed_today;
    double bonus;
  };
  // Each day of the streak adds 0.04, up to 0.25. A streak of 3 last claimed yesterday offers
  // 0.12. Once today is claimed, the 3 already includes today, so the bonus shown is the 0.08 of
  // the two days before it. A gap of two days ends the streak.
  const Case cases[] = {
      {0, 0, 700000, 0, false, 0},      {3, 700000, 700001, 3, false, 0.12}, {3, 700000, 700000, 3, true, 0.08},
      {3, 700000, 700002, 0, false, 0}, {9, 700000, 700001, 9, false, 0.25}, {2, -5, 700000, 0, false, 0},
  };
  for (const Case& c : cases) {
    Board b;
    b.streak = c.streak;
    b.streak_day = c.day;
    const StreakView v = streak_view(b, c.today);
    EXPECT_EQ(v.streak, c.shown) << c.streak << " " << c.day;
    EXPECT_EQ(v.today, c.claimed_today);
    EXPECT_EQ(v.bonus, c.bonus) << c.streak << " " << c.day;
  }
  EXPECT_EQ(reward_unit(0, 0), 36.0);
  EXPECT_EQ(reward_unit(1, 0), 36.0);
  // A bounty stores its gold in reward units, so it is worth more as the unit grows: 2.5 * 36 *
  // 1.04 = 93.6 here.
  EXPECT_EQ(bounty_claim_gold(*slots[0], 1, 0, 0.04), slots[0]->gold * 36.0 * 1.04);
}

class StreakDay : public testing::TimeZoneTest {};

// Days are numbered with 1 January of year 1 as day 1. Local time is what counts, and the hours
// before 04:00 belong to the day before. The UTC checks come first, so they still run on a machine
// without the Brisbane zone.
TEST_F(StreakDay, ADayRunsFrom0400To0400LocalTime) {
  ASSERT_TRUE(use_zone("UTC"));
  EXPECT_EQ(bounty_day(1735732800), 739252) << "2025-01-01 12:00";
  EXPECT_EQ(bounty_day(1735702200), 739251) << "2025-01-01 03:30 is still the last day";
  EXPECT_EQ(bounty_day(1735704000), 739252) << "04:00 starts the day";
  if (!use_zone("Australia/Brisbane")) GTEST_SKIP() << "no zone data for Australia/Brisbane";
  EXPECT_EQ(bounty_day(1735688000), 739252) << "23:33 UTC on 31 Dec is 09:33 on 1 Jan ten hours east";
}

// About 1000 of the 12000 replays are lucky and leave the special foes about 11000, which is why
// the two rates have different divisors. The special foes' three chances add up to about 0.042.
TEST(Replays, LuckAndTheSpecialFoeFollowTheReplayCount) {
  int lucky = 0, specials = 0, locked = 0;
  for (std::uint64_t r = 0; r < 12000; ++r) {
    if (replay_lucky(r)) {
      ++lucky;
      EXPECT_FALSE(replay_special(r, 100000)) << "the lucky replay has no special foe";
      continue;
    }
    specials += replay_special(r, 100000).has_value();
    locked += replay_special(r, 0).has_value();
  }
  EXPECT_NEAR(lucky / 12000.0, 1.0 / 12, 0.01);
  EXPECT_NEAR(specials / 11000.0, 1.0 / 300 + 1.0 / 200 + 1.0 / 30, 0.01);
  EXPECT_EQ(locked, 0) << "no foe before its milestone";
}

// An empty upgrade price has two causes, the shop being closed and every upgrade being bought, and
// both are checked. Each upgrade adds 5 places to the first 20, so twelve make 80.
TEST(Shelf, BagShopAndPotionPricesOpenWithTheirMilestones) {
  GameState g;
  EXPECT_EQ(bag_capacity(g), 20u);
  EXPECT_FALSE(bag_upgrade_cost(g)) << "the shop is closed";
  EXPECT_TRUE(potion_offers(g).empty());
  g.xp = 100000;
  g.bag_upgrades = 12;
  EXPECT_EQ(bag_capacity(g), 20u + 5 * (4 + 8));
  EXPECT_FALSE(bag_upgrade_cost(g)) << "every upgrade bought";
  g.bag_upgrades = 1;
  EXPECT_EQ(*bag_upgrade_cost(g), 72.0 * 1 * 5 * 2);
  const std::vector<PotionOffer> offers = potion_offers(g);
  ASSERT_EQ(offers.size(), 12u);
  // With an empty party the price rests on the 300 gold of a first level: 450 is 1.5 times that
  // and 1200 is 4 times.
  EXPECT_EQ(offers[0], (PotionOffer{PotionKind::might, 1, 450, 10}));
  EXPECT_EQ(offers[11], (PotionOffer{PotionKind::fortune, 3, 1200, 20}));
  g.party = {"l_fox", "l_owl"};
  g.heroes["l_fox"].level = 4;  // (4 + 1) / 2 rounds to 3
  // l_owl has no hero and counts as level 1, so the average of 2.5 rounds up to 3, whose level
  // costs 300 * 1.136 squared. The brackets keep the square as one product, as the exact
  // comparison needs.
  EXPECT_EQ(potion_price(g, 2), 2.5 * 300 * (1.136 * 1.136));
  EXPECT_EQ(reroll_cost(0, 0, 3), 72.0 * 2 * 8);
}

// A closed feature keeps its member and holds null, so the set of keys is the same whether
// features are open or not.
TEST(GameView, KeysInOrderAndClosedFeaturesNull) {
  const Json v = view_of(GameState{});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{
                            "gold",     "income",  "earners",  "idleRate",  "idleNext",   "heroes",    "cleared",
                            "record",   "stars",   "rebirths", "starGain",  "nextStarAt", "nextStars", "hats",
                            "party",    "reserve", "lucky",    "special",   "away",       "rev",       "account",
                            "bag",      "bagCap",  "bagUpgrades", "bagUpgrade", "shop",   "book",      "bookBonus",
                            "board",    "potions", "alchemy",  "ore",       "stranded",   "stashed",   "mine"}));
  for (const char* closed : {"shop", "board", "alchemy", "mine", "bagUpgrade"}) EXPECT_TRUE(v[closed].is_null()) << closed;
  EXPECT_EQ(keys_of(v["away"]).size(), 10u);
  EXPECT_EQ(v["account"], (Json{{"level", 1}, {"into", 0}, {"next", 25}, {"bonus", 0.0}}));
  EXPECT_EQ(v["nextStarAt"], 60);
  EXPECT_EQ(v["starGain"], 0);

  ViewFacts bad;
  // The byte 0xff occurs nowhere in valid UTF-8. The library keys become member names, so the
  // writer has to handle it, and it reports an error through the Result.
  bad.library_keys = {"l_\xff"};
  const Result<std::string> failed = write_game_view(GameState{}, bad);
  ASSERT_FALSE(failed) << "text that is not UTF-8 fails the view, it is not sent half right";
  EXPECT_EQ(failed.error(), "text that is not UTF-8");
}

// Three library pets cover the cases: l_fox stands at its level cap, l_owl is three levels below
// its own, and l_cat has no stored hero. l_gone is outside the library and shows up only in the
// stranded counts.
TEST(GameView, HeroesOfTheLibraryWithTheirPricesAndCare) {
  GameState g;
  g.gold = 1000;
  g.heroes["l_fox"] = Hero{60, 2};
  g.heroes["l_owl"] = Hero{37, 1};
  Hero gone{5, 0};
  gone.gear[Slot::ring] = Item{7, Slot::ring};
  gone.gear[Slot::boots] = Item{8, Slot::boots};
  // This is one stone of size 2, so the stranded total counts it as 1, not 2.
  gone.stones[3] = 2;
  g.heroes["l_gone"] = gone;
  ViewFacts facts;
  facts.library_keys = {"l_cat", "l_fox", "l_owl"};
  facts.care["l_cat"] = Needs{60, 60, 80, 150, false};
  facts.pets_out = {{"l_cat", facts.care["l_cat"]}};
  const Json v = view_of(g, facts);
  EXPECT_EQ(keys_of(v["heroes"]), facts.library_keys) << "no member for a pet that left the library";
  EXPECT_EQ(v["stranded"], (Json{{"items", 2}, {"stones", 1}}));
  const Json& fox = v["heroes"]["l_fox"];
  EXPECT_EQ(keys_of(fox), (std::vector<std::string>{"level", "tier", "cap", "train", "hat", "gear", "talents", "fx",
                                                    "stones", "careBuff", "hearts", "happy", "levelCost", "cost10",
                                                    "maxLevels", "maxCost", "evolveCost", "trainCosts"}));
  EXPECT_EQ(fox["cap"], 60);
  EXPECT_EQ(fox["levelCost"].get<double>(), 555191.4966885877);
  // At the cap no levels are left, yet the price for ten still shows that of one level. The evolve
  // price, three times the level's, appears only here, and l_owl below its cap gets null.
  EXPECT_EQ(fox["cost10"].get<double>(), 555191.4966885877);
  EXPECT_EQ(fox["evolveCost"].get<double>(), 1665574.4900657632);
  EXPECT_EQ(fox["maxLevels"], 0);
  EXPECT_EQ(fox["maxCost"].get<double>(), 0);
  const Json& owl = v["heroes"]["l_owl"];
  EXPECT_EQ(owl["cost10"].get<double>(), levels_cost(37, 3)) << "only 3 levels to the cap";
  EXPECT_TRUE(owl["evolveCost"].is_null());
  const Json& cat = v["heroes"]["l_cat"];
  EXPECT_EQ(cat["level"], 1) << "the fresh hero";
  EXPECT_EQ(cat["maxLevels"], 2);
  // What remains of the gold is compared rather than the cost, and it must match to the last bit:
  // 1000 less 300 and 340.8.
  EXPECT_EQ(1000 - cat["maxCost"].get<double>(), 359.1999999999998);
  EXPECT_EQ(cat["hearts"], 5);
  EXPECT_EQ(cat["careBuff"].get<double>(), 0.08);
  EXPECT_EQ(v["earners"], Json::array({"l_cat"}));
  // EXPECT_DOUBLE_EQ leaves a few last-bit steps of room, so this product need not be multiplied
  // in the same order as the income.
  EXPECT_DOUBLE_EQ(v["income"].get<double>(), 1.41 * 1.5 * 36) << "happy";
}

// The largest xp opens every feature, and the other fields sit at or near the limits of their
// types. Nothing may wrap on the way into the view.
TEST(GameView, OpenFeaturesShowTheirPricesAndHugeCountsSaturate) {
  GameState g;
  g.xp = 4294967295u;
  g.cleared = 4294967295u;
  g.paid_to = 100000;
  g.record = 40;
  g.gold = 1.7e308;
  g.heroes["l_fox"] = Hero{4294967295u, 4294967295u};
  g.stash = {{"l_fox", 12.5}, {"l_owl", 0.5}};
  g.bag.push_back(Item{1, Slot::ring, Rarity::rare});
  g.board.slots = {std::nullopt};
  ViewFacts facts;
  facts.library_keys = {"l_fox"};
  const Json v = view_of(g, facts);
  EXPECT_EQ(v["heroes"]["l_fox"]["cap"], 4294967295u);
  // There is room below the cap and almost the largest possible gold, but the price of a level
  // this high has overflowed, so not even one can be bought.
  EXPECT_EQ(v["heroes"]["l_fox"]["maxLevels"], 0) << "85899345940 is the cap; the level stops short of it";
  EXPECT_EQ(v["nextStarAt"], 4294967295u);
  // The total covers every stash entry, including that of l_owl, which is not in the library.
  EXPECT_EQ(v["stashed"].get<double>(), 13.0);
  // Costs are listed from size 1, so index 1 is size 2. The 40 is the record: the price follows
  // that and not the huge cleared stage.
  EXPECT_EQ(v["alchemy"]["combineCosts"][1].get<double>(), fuse_price(2, 40, 0));
  EXPECT_EQ(keys_of(v["alchemy"]), (std::vector<std::string>{"pouch", "combineCosts"}));
  EXPECT_EQ(keys_of(v["shop"]), (std::vector<std::string>{"offers", "refreshAt", "rerollCost", "potions"}));
  EXPECT_EQ(keys_of(v["board"]), (std::vector<std::string>{"slots", "refillAt", "locked", "chest", "chests", "streak",
                                                           "streakToday", "streakBonus"}));
  EXPECT_EQ(v["board"]["locked"], Json::array());
  EXPECT_EQ(keys_of(v["bag"][0]), (std::vector<std::string>{"item", "sell", "salvage"}));
  EXPECT_FALSE(v["mine"].is_null());
}

}  // namespace
}  // namespace tumbleden::game
