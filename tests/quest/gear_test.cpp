// The bag and gear actions on a game in memory: prices and ore to the cent, the refusals in the order
// the Quest tab meets them, each leaving the saved form as it was, and the reclaim helpers.
#include "quest/gear.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "support/account_xp.hpp"

namespace tumbleden::game {
namespace {

using testing::xp_for_level;

// Every item starts unlocked, with no heat and at quality 50, so a test sets just the field it is
// about. Nothing here keeps ids unique: a caller may put two items with one id in the same bag,
// and the large sale below does.
Item item(std::uint32_t id, Rarity rarity = Rarity::common, std::uint8_t plus = 0, Slot slot = Slot::weapon) {
  Item i;
  i.id = id;
  i.rarity = rarity;
  i.plus = plus;
  i.slot = slot;
  i.quality = 50;
  return i;
}

// The level is reached through xp because the unlocks are gated by account level. The fixed salt
// makes the draws the same on each run. The purse is left at the default 1000 gold, which is why a
// sale for 18 is later expected to leave 1018.
GameState game_at(std::uint32_t level) {
  GameState g = default_game_state();
  g.salt = 7;
  g.xp = xp_for_level(level);
  return g;
}

// Comparing the serialized text covers the bag, heroes, purse and draw count in one go, so a test
// needn't list what must stay still. A game that can't be serialized has no value here and fails
// the test.
std::string saved(const GameState& g) { return serialize_game(g).value(); }

// The refusal's sentence, having checked that the saved form did not move.
template <class Act>
std::string refusal(GameState& g, Act&& act) {
  // The snapshot has to be taken before act runs, since act works on g itself and not on a copy.
  const std::string before = saved(g);
  ActionResult r;
  Result<void> got = act(g, r);
  EXPECT_EQ(saved(g), before) << "a refusal changes nothing";
  // An action that unexpectedly succeeds has no error to read, so it yields a marker that matches
  // none of the expected sentences and the row fails with a readable message.
  return got ? std::string("(took)") : got.error();
}

TEST(Gear, RefusalsInTheirCheckOrder) {
  struct Case {
    const char* what;
    std::uint32_t level;
    std::function<void(GameState&)> setup;
    std::function<Result<void>(GameState&, ActionResult&)> act;
    const char* sentence;
  };
  // The ids are captured by value because the returned closure is stored in the table and runs
  // long after this parameter is gone.
  auto sell = [](std::vector<std::uint32_t> ids) {
    return [ids](GameState& g, ActionResult& r) { return sell_items(g, ids, r); };
  };
  auto salvage = [](std::vector<std::uint32_t> ids) {
    return [ids](GameState& g, ActionResult& r) { return salvage_items(g, ids, r); };
  };
  auto enhance = [](std::uint32_t id, bool blessed) {
    return [=](GameState& g, ActionResult& r) { return enhance_item(g, id, blessed, r); };
  };
  auto reforge = [](std::uint32_t id) { return [=](GameState& g, ActionResult& r) { return reforge_item(g, id, r); }; };
  auto none = [](GameState&) {};
  // Item 1 is locked and item 2 is free, so one bag serves both the rows that must meet a lock and
  // those that fail for another reason, such as a closed feature or an unknown id.
  auto locked_bag = [](GameState& g) {
    g.bag = {item(1), item(2)};
    g.bag[0].locked = true;
  };
  // The limit is asked of the game rather than written down, so the bag is exactly full at
  // whatever level the row uses; at level 1 that is 20 items.
  auto full_bag = [](GameState& g) {
    for (std::uint32_t id = 1; id <= bag_capacity(g); ++id) g.bag.push_back(item(id));
  };
  // Several rows sit just short of a limit: 359 gold against a bag price of 360, 3 ore against the
  // 4 that a blessed strike from +9 takes, level 7 against salvaging at 8. Others break two rules
  // at once and so pin the order of the checks: with a full bag and nothing worn, the full bag is
  // what gets named. When adding a check to an action, add a row that also breaks its neighbour.
  const Case cases[] = {
      {"sell nothing", 1, none, sell({}), "Nothing to sell (locked items stay)."},
      {"sell a locked id", 1, locked_bag, sell({1, 99}), "Nothing to sell (locked items stay)."},
      {"salvage closed", 7, locked_bag, salvage({2}), "Salvaging isn't open yet."},
      {"salvage nothing", 8, locked_bag, salvage({}), "Nothing to salvage (locked items stay)."},
      {"salvage a locked id", 8, locked_bag, salvage({1}), "Nothing to salvage (locked items stay)."},
      {"lock a stale id", 1, locked_bag, [](GameState& g, ActionResult& r) { return lock_item(g, 9, true, r); },
       "No such item."},
      {"equip a stale id", 1, locked_bag,
       [](GameState& g, ActionResult& r) { return equip_item(g, "l_fox", 9, r); }, "That item isn't in the bag."},
      {"plan left empty", 1, locked_bag, [](GameState& g, ActionResult&) { return equip_many(g, {}); },
       "Everyone already wears the best there is."},
      {"unequip with a full bag, nothing worn", 1, full_bag,
       [](GameState& g, ActionResult& r) { return unequip_slot(g, "l_fox", Slot::ring, r); },
       "The bag is full: sell something first."},
      {"unequip without a hero", 1, none,
       [](GameState& g, ActionResult& r) { return unequip_slot(g, "l_fox", Slot::ring, r); }, "Nothing is worn there."},
      {"unequip an empty slot", 1, [](GameState& g) { g.heroes["l_fox"]; },
       [](GameState& g, ActionResult& r) { return unequip_slot(g, "l_fox", Slot::ring, r); }, "Nothing is worn there."},
      {"reclaim with nothing stranded", 1, [](GameState& g) { g.heroes["gone"].level = 9; },
       [](GameState& g, ActionResult&) { return reclaim_gear(g, {}); },
       "Nothing's left on heroes whose pets have gone."},
      {"bag with the shop closed", 1, none, [](GameState& g, ActionResult& r) { return upgrade_bag(g, r); },
       "The shop isn't open yet."},
      {"bag at its last upgrade", 2, [](GameState& g) { g.bag_upgrades = 8; },
       [](GameState& g, ActionResult& r) { return upgrade_bag(g, r); }, "The bag is as big as it gets."},
      {"bag without the gold", 2, [](GameState& g) { g.gold = 359; },
       [](GameState& g, ActionResult& r) { return upgrade_bag(g, r); }, "Not enough gold."},
      {"enhance closed", 6, locked_bag, enhance(1, false), "Enhancing gear isn't open yet."},
      {"enhance a stale id", 7, locked_bag, enhance(9, false), "No such item."},
      {"enhance at the top", 7, [](GameState& g) { g.bag = {item(1, Rarity::common, 15)}; }, enhance(1, false),
       "It's already +15."},
      {"bless while closed", 10, [](GameState& g) { g.bag = {item(1, Rarity::common, 8)}; }, enhance(1, true),
       "Blessed strikes aren't open yet."},
      {"bless a sure strike", 11, [](GameState& g) { g.bag = {item(1, Rarity::common, 3)}; }, enhance(1, true),
       "It can't miss: no need to bless it."},
      {"bless a hot sure strike", 11, [](GameState& g) { g.bag = {item(1, Rarity::common, 8)}, g.bag[0].heat = 10; },
       enhance(1, true), "It can't miss: no need to bless it."},
      {"enhance without the gold", 7, [](GameState& g) { g.bag = {item(1)}, g.gold = 4.31; }, enhance(1, false),
       "Not enough gold."},
      {"bless without the ore", 11, [](GameState& g) { g.bag = {item(1, Rarity::common, 9)}, g.ore = 3; },
       enhance(1, true), "Not enough ore."},
      {"reforge closed", 7, locked_bag, reforge(1), "Reforging isn't open yet."},
      {"reforge a stale id", 8, locked_bag, reforge(9), "No such item."},
      {"reforge a perfect item", 8, [](GameState& g) { g.bag = {item(1)}, g.bag[0].quality = 100; }, reforge(1),
       "It's as good as it gets."},
      {"reforge without the gold", 8, [](GameState& g) { g.bag = {item(1)}, g.gold = 7; }, reforge(1),
       "Not enough gold."},
      {"reforge without the ore", 8, [](GameState& g) { g.bag = {item(1)}, g.ore = 1; }, reforge(1),
       "Not enough ore."},
  };
  for (const Case& c : cases) {
    // A fresh game for each row keeps one setup from leaking into the next.
    GameState g = game_at(c.level);
    c.setup(g);
    EXPECT_EQ(refusal(g, c.act), c.sentence) << c.what;
  }
}

// Level 8 is the first at which salvaging is open. The two actions run on the same bag one after
// the other, so the second also shows that the first left the other items alone.
TEST(Gear, SellAndSalvagePayByTheItemAndKeepLockedOnes) {
  GameState g = game_at(8);
  g.bag = {item(1), item(2), item(3, Rarity::epic, 8), item(4, Rarity::common, 1), item(5)};
  g.bag[1].locked = true;
  // The bounty asks for sales, yet salvaged items count towards it too: one sold and two salvaged
  // make the progress of 3 checked below. The locked item and the unknown id add nothing.
  g.board.slots = {Bounty{.id = 1, .task = {.type = TaskType::sell}, .goal = 10}};
  ActionResult r;
  // Item 2 is locked, 77 doesn't exist and 1 is named twice with one such item in the bag. Ids
  // that can't be sold are passed over as long as something else can be, so the call succeeds and
  // pays 18 for a single item.
  ASSERT_TRUE(sell_items(g, std::vector<std::uint32_t>{2, 1, 1, 77}, r));
  EXPECT_EQ(r.gold, 18) << "a common +0 at stage 0, once although named twice";
  EXPECT_EQ(g.gold, 1018);
  ASSERT_TRUE(salvage_items(g, std::vector<std::uint32_t>{3, 4, 2}, r));
  EXPECT_EQ(r.ore, 25) << "epic +8 gives 24, common +1 gives 1, the locked one stays";
  EXPECT_EQ(g.ore, 25u);
  ASSERT_EQ(g.bag.size(), 2u);
  EXPECT_EQ(g.bag[0].id, 2u);
  EXPECT_EQ(g.bag[1].id, 5u) << "the rest keep their order";
  EXPECT_EQ(g.board.slots[0]->progress, 3u);

  // Cleared stages and rarity both raise the price above the base of 18. The result object is
  // reused from the calls above, so the expected sum also shows that the earlier 18 isn't carried
  // into it.
  GameState rich = game_at(1);
  rich.cleared = 40;
  rich.bag = {item(1, Rarity::rare)};
  ASSERT_TRUE(sell_items(rich, std::vector<std::uint32_t>{1}, r));
  EXPECT_NEAR(r.gold, 1629.33, 0.005);
}

// The bag holds ids 0 to 2499 twice over, far beyond its capacity, as the test fills it directly.
// The request cycles through 0 to 2999, naming each id at least 33 times: the first two mentions
// of an id take its two items, later ones find nothing, and 2500 to 2999 never match. All 5000
// items go, for 18 each.
TEST(Gear, SellingHundredThousandIdsFromABigBag) {
  GameState g = game_at(1);
  for (std::uint32_t id = 0; id < 5000; ++id) g.bag.push_back(item(id % 2500));
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < 100000; ++i) ids.push_back(i % 3000);
  ActionResult r;
  ASSERT_TRUE(sell_items(g, ids, r));
  EXPECT_TRUE(g.bag.empty()) << "each repeated id takes the next item of that id";
  EXPECT_EQ(r.gold, 18.0 * 5000);
}

// The first part asks enhance_strike for the terms of a strike, which takes nothing from the game.
// The rest performs strikes with enhance_item and checks what a miss, a sure hit and an easy hit
// leave behind.
TEST(Gear, EnhancePricesChanceAndWhatAMissLeaves) {
  GameState g = game_at(11);
  g.record = 40;
  const Strike epic = enhance_strike(g, item(1, Rarity::epic, 8), false);
  EXPECT_EQ(epic.target, 9);
  EXPECT_NEAR(epic.gold, 2522.10, 0.005);
  Item hot = item(1, Rarity::common, 12);
  // Heat from earlier misses is part of the chance, so the expected 0.45 belongs to +12 and heat 3
  // together. The tiny tolerance allows for floating-point rounding alone.
  hot.heat = 3;
  EXPECT_NEAR(enhance_strike(g, hot, false).chance, 0.45, 1e-12);
  EXPECT_EQ(enhance_strike(g, item(1, Rarity::common, 9), true).ore, 4u);
  EXPECT_EQ(enhance_strike(g, item(1, Rarity::common, 9), false).ore, 0u);

  // A salt whose next draw misses 0.8.
  GameState base = game_at(11);
  // Ample gold and ore keep the strikes below from being refused for want of either, so they get
  // as far as the dice.
  base.gold = 1e9;
  base.ore = 100;
  for (base.salt = 1;; ++base.salt) {
    // The draw is made on a copy so that base keeps its draw count. A game copied from base later
    // will then meet this same number, 0.8 or more, as its first draw.
    GameState probe = base;
    if (roll_uniform(probe) >= 0.8) break;
  }
  struct Case {
    std::uint8_t plus, heat;
    bool blessed;
    std::uint8_t plus_after, heat_after;
    std::int32_t ore;
  };
  // A plain miss costs one plus and adds one heat: +5 drops to +4, and +7 with heat 2 drops to +6
  // with heat 3. A blessed miss still adds the heat but keeps the plus, and its 2 ore are spent
  // even though the strike failed.
  const Case cases[] = {{5, 0, false, 4, 1, 0}, {5, 0, true, 5, 1, -2}, {7, 2, false, 6, 3, 0}};
  for (const Case& c : cases) {
    GameState m = base;
    Item it = item(1, Rarity::common, c.plus);
    it.heat = c.heat;
    m.bag = {it};
    ActionResult r;
    // A miss is not a refusal. The action succeeds, the price is paid and the outcome is reported
    // in r.enhanced; only a refusal comes back as an error.
    ASSERT_TRUE(enhance_item(m, 1, c.blessed, r));
    EXPECT_FALSE(*r.enhanced);
    EXPECT_EQ(m.bag[0].plus, c.plus_after);
    EXPECT_EQ(m.bag[0].heat, c.heat_after);
    // Exactly one draw per uncertain strike matters because the draw count is part of the game,
    // and an extra draw would shift the later results.
    EXPECT_EQ(m.rolls, base.rolls + 1);
    EXPECT_EQ(r.ore, c.ore);
  }

  // Heat 255 (a hand-edited save) is sure: nothing drawn, and success cools it.
  GameState hot_save = base;
  // From +14 one more success reaches the top, +15, where further strikes are refused.
  Item glowing = item(1, Rarity::common, 14);
  glowing.heat = 255;
  hot_save.bag = {glowing};
  ActionResult r;
  ASSERT_TRUE(enhance_item(hot_save, 1, false, r));
  EXPECT_TRUE(*r.enhanced);
  EXPECT_EQ(hot_save.bag[0].plus, 15);
  EXPECT_EQ(hot_save.bag[0].heat, 0);
  EXPECT_EQ(hot_save.rolls, base.rolls);

  GameState easy = base;
  easy.bag = {item(1, Rarity::common, 2)};
  easy.board.slots = {Bounty{.id = 1, .task = {.type = TaskType::enhance}, .goal = 5}};
  ASSERT_TRUE(enhance_item(easy, 1, false, r));
  EXPECT_TRUE(*r.enhanced);
  EXPECT_EQ(easy.bag[0].plus, 3);
  EXPECT_EQ(easy.rolls, base.rolls) << "up to +5 nothing is drawn";
  EXPECT_EQ(easy.board.slots[0]->progress, 1u);
  // The result holds the gold as a signed change, negative for a price, so adding it to the
  // starting purse gives the new balance.
  EXPECT_EQ(easy.gold, 1e9 + r.gold);
}

// The purse and ore barely cover the cost: 652 gold for a price of about 651.73, and 5 ore for 5.
// At quality 99 nearly any roll is worse, which exercises the rule that a reforge never lowers
// quality.
TEST(Gear, ReforgeCostsAndKeepsTheBetterQuality) {
  GameState g = game_at(8);
  g.record = 40;
  g.ore = 5;
  g.bag = {item(1, Rarity::rare)};
  g.bag[0].quality = 99;
  EXPECT_NEAR(reforge_price(g, g.bag[0]), 651.73, 0.005);
  g.gold = 652;
  ActionResult r;
  ASSERT_TRUE(reforge_item(g, 1, r));
  EXPECT_EQ(r.ore, -5);
  EXPECT_EQ(g.ore, 0u);
  EXPECT_LE(*r.rolled, 100);
  // The expected value follows whatever was rolled: a 40 leaves 99, a 100 replaces it. The cast to
  // int in the message prints a number where the one-byte type would print a character.
  EXPECT_EQ(g.bag[0].quality, std::max<std::uint8_t>(99, *r.rolled)) << "rolled " << int(*r.rolled);
  EXPECT_EQ(g.rolls, 1u);
}

// The second upgrade costs twice the first, so 360 and 720 use up the 1080 exactly; a price equal
// to the purse is accepted. Each result reports its own price and not a running total.
TEST(Gear, BagUpgradesAndCapacity) {
  GameState g = game_at(2);
  g.gold = 1080;
  ActionResult r;
  ASSERT_TRUE(upgrade_bag(g, r));
  EXPECT_EQ(r.gold, -360);
  ASSERT_TRUE(upgrade_bag(g, r));
  EXPECT_EQ(r.gold, -720);
  EXPECT_EQ(g.gold, 0) << "the gold covers the price exactly";
  EXPECT_EQ(g.bag_upgrades, 2u);
  GameState big = game_at(20);
  big.bag_upgrades = 8;
  EXPECT_EQ(bag_capacity(big), 80u);
  // The largest 32-bit count checks that upgrades are capped before they are turned into room,
  // where a plain multiplication could wrap round.
  big.bag_upgrades = 4294967295u;
  EXPECT_EQ(bag_capacity(big), 80u) << "upgrades past eight add nothing";
}

// No hero exists at the start, so the first equip also has to create the entry for the fox. The
// helmets are handed out step by step, and the later checks rely on which ids are still in the
// bag.
TEST(Gear, EquipSwapsEvenIntoAFullBagAndAPlanIsAllOrNothing) {
  GameState g = game_at(1);
  for (std::uint32_t id = 1; id <= 20; ++id) g.bag.push_back(item(id, Rarity::common, 0, Slot::helmet));
  ActionResult r;
  ASSERT_TRUE(equip_item(g, "l_fox", 1, r));
  EXPECT_EQ(r.item->id, 1u);
  ASSERT_TRUE(equip_item(g, "l_fox", 2, r)) << "a swap with a full bag";
  EXPECT_EQ(g.heroes.at("l_fox").gear[Slot::helmet]->id, 2u);
  EXPECT_EQ(g.bag.back().id, 1u) << "what it wore goes to the end of the bag";
  EXPECT_EQ(g.bag.size(), 19u + 1 - 1);

  const std::string before = saved(g);
  // The first step is valid alone, but it takes item 3 out of the bag and the second step then
  // can't find it. The whole plan must be undone, including any hero entry made for the cat.
  const PlanStep bad[] = {{"l_cat", 3}, {"l_cat", 3}};
  Result<void> got = equip_many(g, bad);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "That item isn't in the bag.");
  EXPECT_EQ(saved(g), before) << "not even the first step";
  std::vector<PlanStep> long_plan(10000, PlanStep{"l_cat", 5});
  got = equip_many(g, long_plan);
  ASSERT_FALSE(got) << "the second step names an item already worn";
  EXPECT_EQ(got.error(), "That item isn't in the bag.");
  EXPECT_EQ(saved(g), before);
  const PlanStep good[] = {{"l_cat", 3}, {"l_owl", 4}};
  ASSERT_TRUE(equip_many(g, good));
  EXPECT_EQ(g.heroes.at("l_owl").gear[Slot::helmet]->id, 4u);

  ASSERT_TRUE(unequip_slot(g, "l_owl", Slot::helmet, r));
  EXPECT_EQ(r.item->id, 4u);
  EXPECT_FALSE(g.heroes.at("l_owl").gear[Slot::helmet]);
  EXPECT_EQ(g.bag.back().id, 4u);

  // Item 2 has been on the fox since the swap, so the lookup has to search worn gear as well as
  // the bag. The result carries the item as it is after the change.
  ASSERT_TRUE(lock_item(g, 2, true, r)) << "worn items lock too";
  EXPECT_TRUE(g.heroes.at("l_fox").gear[Slot::helmet]->locked);
  EXPECT_TRUE(r.item->locked);
}

// The bag starts one short of its 20 places. The first find fits and reports 0 gold; the second
// has no place and is sold at once for 18, leaving the bag as it was.
TEST(Gear, FoundItemsGoToTheBagUntilItIsFull) {
  GameState g = game_at(1);
  for (std::uint32_t id = 1; id < 20; ++id) g.bag.push_back(item(id));
  EXPECT_EQ(add_to_bag_or_sell(g, item(20)).sold, 0);
  EXPECT_EQ(g.bag.size(), 20u);
  const Found sold = add_to_bag_or_sell(g, item(21));
  EXPECT_EQ(sold.sold, 18);
  EXPECT_EQ(g.gold, 1018);
  EXPECT_EQ(g.bag.size(), 20u);
}

// The set passed to reclaim_gear names the heroes whose pets are still here; other heroes are
// stripped. Reclaiming ignores the bag's limit, since gear refused for lack of room would stay
// stuck on a hero nobody can use.
TEST(Gear, ReclaimTakesGearAndStonesOffHeroesWhosePetsLeft) {
  GameState g = game_at(1);
  for (std::uint32_t id = 1; id <= 20; ++id) g.bag.push_back(item(id));
  Hero& gone = g.heroes["gone"];
  gone.level = 30;
  gone.gear[Slot::ring] = item(101, Rarity::common, 0, Slot::ring);
  gone.gear[Slot::weapon] = item(102);
  // Each place holds the level of the stone set there, with 0 for none. A stone goes back to the
  // pouch at its place and level minus one: the 2 at place 1 returns to stones[1][1], the 4 at
  // place 6 to stones[6][3].
  gone.stones = {0, 2, 0, 0, 0, 0, 4};
  g.heroes["kept"].gear[Slot::boots] = item(103, Rarity::common, 0, Slot::boots);
  g.stones[1][1] = 4294967295u;
  ActionResult r;
  ASSERT_TRUE(reclaim_gear(g, {"kept"}));
  ASSERT_EQ(g.bag.size(), 22u) << "past the capacity";
  // The ring was put on first, yet the weapon comes out first: the order follows the slots and not
  // the order of equipping.
  EXPECT_EQ(g.bag[20].id, 102u) << "slot order";
  EXPECT_EQ(g.bag[21].id, 101u);
  EXPECT_EQ(g.stones[1][1], 4294967295u) << "the pouch count saturates";
  EXPECT_EQ(g.stones[6][3], 1u);
  EXPECT_EQ(g.heroes.at("gone").level, 30u) << "the hero stays with its level";
  EXPECT_EQ(g.heroes.at("gone").stones, (std::array<std::uint8_t, 7>{}));
  EXPECT_TRUE(g.heroes.at("kept").gear[Slot::boots]);

  // A hero that doesn't exist gives empty results instead of an error. For one that does, the ids
  // of the moved items come back, even though the bag is already over its limit.
  EXPECT_TRUE(unequip_hero_to_bag(g, "nobody").empty());
  EXPECT_EQ(refund_hero_stones(g, "nobody"), (std::array<std::uint8_t, 7>{}));
  EXPECT_EQ(unequip_hero_to_bag(g, "kept"), std::vector<std::uint32_t>{103});
}

}  // namespace
}  // namespace tumbleden::game
