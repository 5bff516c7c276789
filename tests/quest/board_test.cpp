// The bounty board, its chests, the shop and the potions: the upkeep's fills and restocks by the
// clock, the claim's pay with streak and chest, the actions' refusals in their order.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "quest/bounty.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/gear.hpp"
#include "quest/potion.hpp"
#include "quest/shop.hpp"
#include "support/account_xp.hpp"

namespace tumbleden::game {
namespace {

// A fixed time in seconds stands in for the clock, so each due time can be hit to the second.
constexpr std::uint64_t kNow = 1'750'000'000;

// The fixed salt makes the rolls the same on each run. Gold is left at the default, 1000, which
// the claim test counts on.
GameState game_at(std::uint32_t level) {
  GameState g = default_game_state();
  g.salt = 11;
  g.xp = testing::xp_for_level(level);
  return g;
}

// Progress equals the goal of 1, so the bounty can be claimed at once; a test that needs an open
// one sets progress back to 0.
Bounty done_bounty(std::uint32_t id, double gold, std::uint32_t xp) {
  Bounty b;
  b.id = id;
  b.goal = 1;
  b.progress = 1;
  b.gold = gold;
  b.xp = xp;
  return b;
}

TEST(Board, FirstUpkeepFillsThreeDistinctSlotsAndRefillsWhenStale) {
  GameState g = game_at(3);
  // `mimic` is put among the recent kinds on purpose: the check below wants it passed over as a
  // target for kills.
  g.recent_kinds = {"slime", "bat", "mimic"};
  ASSERT_TRUE(refresh_board_and_shop(g, kNow));
  ASSERT_EQ(g.board.slots.size(), 3u);
  EXPECT_EQ(g.next_bounty, 3u);
  EXPECT_EQ(g.board.refilled_at, kNow);
  std::set<TaskType> types;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(g.board.slots[i]);
    const Bounty& b = *g.board.slots[i];
    EXPECT_EQ(b.id, i + 1);
    if (b.task.type == TaskType::kills)
      EXPECT_NE(b.task.kind, "mimic");
    else
      EXPECT_TRUE(types.insert(b.task.type).second) << kTaskNames[static_cast<std::size_t>(b.task.type)];
    EXPECT_TRUE(b.gold == 4.5 || b.gold == 9 || b.gold == 15.75) << b.gold;
  }
  EXPECT_FALSE(refresh_board_and_shop(g, kNow + 60)) << "nothing due";
  g.board.slots[1].reset();
  // One second short of the two hours, 7200 seconds, after which a refill is due.
  EXPECT_FALSE(refresh_board_and_shop(g, kNow + 7199)) << "an empty slot waits for the refill";
  EXPECT_FALSE(g.board.slots[1]);
  // A clock set back by more than two hours makes the refill due.
  ASSERT_TRUE(refresh_board_and_shop(g, kNow - 7201));
  EXPECT_TRUE(g.board.slots[1]);
  // The refill time follows the clock backwards; had it stayed at `kNow`, the set-back clock would
  // still be too far from it at the next upkeep.
  EXPECT_EQ(g.board.refilled_at, kNow - 7201);
}

TEST(Board, OldBountiesMoveOntoTheBoardAndPotionsRunOut) {
  GameState g = game_at(3);
  // Marks the board as just refilled, so the gap in the middle can be closed only by an old bounty
  // and not by a new roll.
  g.board.refilled_at = kNow;
  g.board.slots = {done_bounty(1, 4.5, 2), std::nullopt, done_bounty(2, 4.5, 2)};
  g.bounties = {done_bounty(7, 9, 3), done_bounty(8, 9, 3)};
  g.potions = {{PotionKind::might, 1, kNow}, {PotionKind::haste, 1, kNow + 1}};
  ASSERT_TRUE(refresh_board_and_shop(g, kNow));
  EXPECT_TRUE(g.bounties.empty());
  ASSERT_EQ(g.board.slots.size(), 4u);
  // Bounty 7 takes the empty place at index 1. With no gap left, bounty 8 is added as a fourth
  // slot, so neither is lost although the board normally fills three.
  EXPECT_EQ(g.board.slots[1]->id, 7u);
  EXPECT_EQ(g.board.slots[3]->id, 8u);
  ASSERT_EQ(g.potions.size(), 1u) << "a potion whose until is now is gone";
  EXPECT_EQ(g.potions[0].kind, PotionKind::haste);
}

TEST(Board, EveryKindTakenRollsASecondWins) {
  GameState g = game_at(3);
  // With coins off and the eight types below on the board, the roll has no fresh type to give and
  // falls back to `wins`, even though one is there already.
  g.coins_dropping = false;
  for (TaskType t : {TaskType::wins, TaskType::bosses, TaskType::flawless, TaskType::reach, TaskType::special,
                     TaskType::region, TaskType::levels, TaskType::sell}) {
    Bounty b = done_bounty(1, 1, 1);
    b.task.type = t;
    g.board.slots.emplace_back(b);
  }
  EXPECT_EQ(roll_bounty(g).task.type, TaskType::wins);
}

TEST(Board, ClaimPaysByStreakAndFillsTheChest) {
  struct Case {
    double gold;
    std::uint32_t streak;  // stored before the claim, on the day before
    double paid;
  };
  // The stored 4.5 is not the sum paid: with one clear it becomes 162, 36 times as much, and 15.75
  // becomes 567. The streak then adds to it: a stored 3 pays 162 × 1.12 = 181.44, and a stored 8
  // pays 162 × 1.25 = 202.5.
  const Case cases[] = {{4.5, 0, 162}, {15.75, 0, 567}, {4.5, 3, 162 * 1.12}, {4.5, 8, 162 * 1.25}};
  for (const Case& c : cases) {
    GameState g = game_at(3);
    g.cleared = 1;
    const std::int32_t today = bounty_day(kNow);
    g.board.streak = c.streak;
    // A streak last raised yesterday goes on with today's claim. Without a streak the day stays 0.
    g.board.streak_day = c.streak ? today - 1 : 0;
    // One short of full: this claim is the fifth, so the counter returns to 0 and a whole chest is
    // added to `chests`.
    g.board.chest = 4;
    g.board.slots = {done_bounty(5, c.gold, 2)};
    ActionResult r;
    ASSERT_TRUE(claim_bounty(g, 5, kNow, r));
    EXPECT_DOUBLE_EQ(r.gold, c.paid) << c.gold << " " << c.streak;
    EXPECT_DOUBLE_EQ(g.gold, 1000 + c.paid);
    EXPECT_EQ(r.xp, 2u);
    EXPECT_TRUE(r.streak_up);
    EXPECT_EQ(g.board.streak, c.streak + 1);
    EXPECT_TRUE(r.chest_filled);
    EXPECT_EQ(g.board.chest, 0u);
    EXPECT_EQ(g.board.chests, 1u);
    EXPECT_FALSE(g.board.slots[0]) << "the slot waits for the refill";
    // A second claim the same day keeps the streak.
    g.board.slots = {done_bounty(6, c.gold, 2)};
    ActionResult again;
    ASSERT_TRUE(claim_bounty(g, 6, kNow, again));
    EXPECT_FALSE(again.streak_up);
    EXPECT_EQ(g.board.streak, c.streak + 1);
  }
}

// A refused action must leave the game as it was, so the checks have to come before any payment,
// removal or roll.
TEST(Board, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(GameState&)> setup;
    // Called only after the setup, on the same game, so it sees the changed state.
    std::function<Result<void>(GameState&)> act;
    const char* sentence;
  };
  auto claim = [](std::uint32_t id) {
    return [id](GameState& g) {
      ActionResult r;
      return claim_bounty(g, id, kNow, r);
    };
  };
  auto drop = [](std::uint32_t id) { return [id](GameState& g) { return drop_bounty(g, id); }; };
  auto open = [](GameState& g) {
    ActionResult r;
    return open_chest(g, r);
  };
  auto none = [](GameState&) {};
  auto open_bounty = [](GameState& g) { g.board.slots[0]->progress = 0; };
  // Gives the bounty an item to pay and fills the bag to its capacity, which is the one mix that
  // this refusal needs. The ids start at 100 to keep the filler items distinct.
  auto full_bag_item = [](GameState& g) {
    g.board.slots[0]->item = Rarity::rare;
    for (std::uint32_t i = 0; i < bag_capacity(g); ++i) g.bag.push_back(Item{.id = i + 100});
  };
  // No item: the one the slot holds.
  auto buy = [](std::uint32_t index, std::optional<std::uint32_t> item = std::nullopt) {
    // The captures are copies because the outer call has returned by the time this runs. The id is
    // looked up then too, after the setup; a sold slot or an index past the stock gives 0, and the
    // bounds test comes first so that the stock isn't read beyond its end.
    return [=](GameState& g) {
      const auto& stock = g.shop.stock;
      const std::uint32_t id = item ? *item : index < stock.size() && stock[index] ? stock[index]->item.id : 0;
      ActionResult r;
      return shop_buy(g, index, id, r);
    };
  };
  auto potion = [](std::uint8_t level) {
    return [=](GameState& g) {
      ActionResult r;
      return buy_potion(g, PotionKind::might, level, kNow, r);
    };
  };
  // Most cases sit right at a limit: 449 gold against a price of 450, and level 11 against the 12
  // that level II potions need. `shop closed` drops the xp after the shop was stocked, so there is
  // an offer to buy and only the account level stands in the way. `restocked` sends an id that
  // isn't the one in the slot.
  const Case cases[] = {
      {"claimed", none, claim(9), "No such bounty."},
      {"open", open_bounty, claim(1), "That bounty isn't done yet."},
      {"item, full bag", full_bag_item, claim(1), "Make room in the bag first: this one pays an item."},
      {"drop done", none, drop(1), "That one's done: claim it instead."},
      {"drop gone", none, drop(9), "No such bounty."},
      {"no chest", none, open, "No chest to open yet: every few bounties claimed fill one."},
      {"shop closed", [](GameState& g) { g.xp = 0; }, buy(0), "The shop isn't open yet."},
      {"past the stock", none, buy(4294967295u), "That's sold out."},
      {"sold", [](GameState& g) { g.shop.stock[1].reset(); }, buy(1), "That's sold out."},
      {"restocked", none, buy(2, 12345), "The shop has just restocked: have a look at the new stock."},
      {"poor", [](GameState& g) { g.gold = 0; }, buy(0), "Not enough gold."},
      {"full bag", [](GameState& g) { g.bag.resize(bag_capacity(g)); }, buy(0),
       "The bag is full: sell something first."},
      {"reroll closed", [](GameState& g) { g.xp = testing::xp_for_level(5); },
       [](GameState& g) {
         ActionResult r;
         return shop_reroll(g, r);
       },
       "Restocking early isn't open yet."},
      {"level 0", none, potion(0), "No such potion."},
      {"level 4", none, potion(4), "No such potion."},
      {"level II early", [](GameState& g) { g.xp = testing::xp_for_level(11); }, potion(2),
       "Level II potions open at account level 12."},
      {"potion poor", [](GameState& g) { g.gold = 449; }, potion(1), "Not enough gold."},
  };
  for (const Case& c : cases) {
    GameState g = game_at(11);
    g.board.slots = {done_bounty(1, 4.5, 2)};
    // Stocks the shop before the setup, which may then empty a slot or take away the gold.
    ASSERT_TRUE(shop_upkeep(g, kNow));
    c.setup(g);
    // Copied after the setup and before the act, so a difference below can come only from the
    // refused action.
    const GameState before = g;
    Result<void> r = c.act(g);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.sentence) << c.what;
    EXPECT_TRUE(g.same_record(before)) << c.what;
    // The count of rolls is compared as well: a refusal that used up a roll would change the luck
    // of what comes next.
    EXPECT_EQ(g.rolls, before.rolls) << c.what;
  }
}

TEST(Board, ChestPaysFiftyUnitsAndSellsIntoAFullBag) {
  GameState g = game_at(14);
  g.cleared = 40;
  g.stars = 2;
  g.board.chests = 1;
  // A full bag doesn't stop a chest. Its item is sold at once, so the bag keeps its size, while
  // the result still names the item and puts its price in `sold`.
  g.bag.resize(bag_capacity(g));
  // Find a salt whose first draw gives the item.
  for (g.salt = 0;; ++g.salt) {
    // The draw is tried on a copy, so the real game still has its first draw ahead of it when the
    // chest is opened.
    GameState probe = g;
    if (roll_uniform(probe) < 0.4) break;
  }
  const std::size_t bag = g.bag.size();
  ActionResult r;
  ASSERT_TRUE(open_chest(g, r));
  EXPECT_GT(r.sold, 0);
  ASSERT_TRUE(r.item);
  EXPECT_EQ(g.bag.size(), bag);
  // `gold` includes the price of the sold item, so that is taken off first. What remains is 50
  // reward units of about 604.58 each for 40 clears and 2 stars.
  EXPECT_DOUBLE_EQ(r.gold - r.sold, 30228.812086623384);
  EXPECT_EQ(reward_unit(40, 2) * 50, 30228.812086623384);
  EXPECT_EQ(g.board.chests, 0u);
}

TEST(Shop, RerollDoublesUntilTheRestockByItself) {
  GameState g = game_at(6);
  g.gold = 1e9;
  ASSERT_TRUE(shop_upkeep(g, kNow));
  // The price starts at 144 and doubles with each early restock, 144, 288, 576. The large purse
  // above keeps gold from being the reason for a refusal.
  for (double cost : {144.0, 288.0, 576.0}) {
    const std::uint32_t first = g.shop.stock[0]->item.id;
    ActionResult r;
    ASSERT_TRUE(shop_reroll(g, r));
    EXPECT_DOUBLE_EQ(r.gold, -cost);
    EXPECT_NE(g.shop.stock[0]->item.id, first);
    EXPECT_EQ(g.shop.refreshed_at, kNow) << "an early restock keeps the time";
  }
  // Exactly four hours, 14400 seconds, is enough for the restock by itself. It also sets the count
  // of rerolls to 0, which brings the price back to 144.
  ASSERT_TRUE(shop_upkeep(g, kNow + 14400));
  EXPECT_EQ(g.shop.rerolls, 0u);
  EXPECT_DOUBLE_EQ(reroll_cost(g.cleared, g.stars, g.shop.rerolls), 144);
  // A clock set back by more than four hours restocks too.
  ASSERT_TRUE(shop_upkeep(g, kNow + 14400 - 14401));
  EXPECT_EQ(g.shop.refreshed_at, kNow - 1);
}

TEST(Shop, UpkeepRepricesAndAppendsTheNewSlot) {
  GameState g = game_at(11);
  ASSERT_TRUE(shop_upkeep(g, kNow));
  ASSERT_EQ(g.shop.stock.size(), 4u);
  // Slots emptied by a sale must stay empty through the upkeep ten seconds later, since that isn't
  // a restock.
  g.shop.stock[0].reset();
  g.shop.stock[1].reset();
  // A price that can't be right for the item, so the check below passes only if the upkeep works
  // it out anew, now with 9 stars.
  g.shop.stock[2]->price = 1;
  g.stars = 9;
  // Level 12 opens a fifth slot, which is added at the end so that the four before it keep their
  // index.
  g.xp = testing::xp_for_level(12);
  ASSERT_TRUE(shop_upkeep(g, kNow + 10));
  ASSERT_EQ(g.shop.stock.size(), 5u);
  EXPECT_FALSE(g.shop.stock[0]);
  EXPECT_FALSE(g.shop.stock[1]);
  const Item& item = g.shop.stock[2]->item;
  EXPECT_EQ(g.shop.stock[2]->price, item_price(item.ilvl, item.rarity, 9));
  // With prices and slots up to date, a further upkeep has nothing to change and says so.
  EXPECT_FALSE(shop_upkeep(g, kNow + 20));
  EXPECT_EQ(item_price(40, Rarity::rare, 0), 6517.332801817354);
  // More stars make the same item cheaper: at 9 stars this one costs about 34% of its price at
  // none.
  EXPECT_EQ(item_price(40, Rarity::rare, 9), 2245.633719408363);
}

TEST(Shop, BuyingWithExactlyThePriceLeavesNothing) {
  GameState g = game_at(11);
  ASSERT_TRUE(shop_upkeep(g, kNow));
  // A copy, because the purchase empties the slot while the price and item are still needed for
  // the checks.
  const ShopOffer offer = *g.shop.stock[2];
  g.gold = offer.price;
  ActionResult r;
  ASSERT_TRUE(shop_buy(g, 2, offer.item.id, r));
  EXPECT_EQ(g.gold, 0);
  EXPECT_EQ(r.gold, -offer.price);
  EXPECT_EQ(g.bag.back(), offer.item);
  EXPECT_FALSE(g.shop.stock[2]);
}

TEST(Potions, PriceReplaceAndKeep) {
  GameState g = game_at(18);
  EXPECT_EQ(potion_price(g, 1), 450);
  EXPECT_EQ(potion_price(g, 2), 750);
  EXPECT_EQ(potion_price(g, 3), 1200);
  g.heroes["a"].level = 1;
  g.heroes["b"].level = 2;
  g.party = {"a", "b"};
  // Prices rise with the heroes in the party: with levels 1 and 2 the first potion costs 511.2
  // instead of 450. Clearing the party brings the plain prices back for the purchases below.
  EXPECT_DOUBLE_EQ(potion_price(g, 1), 450 * 1.136);
  g.party.clear();
  // Exactly the price of the two potions bought below, so the purse must end at 0.
  g.gold = 450 + 1200;
  g.potions = {{PotionKind::haste, 1, kNow + 5}, {PotionKind::might, 3, kNow + 900}};
  ActionResult r;
  ASSERT_TRUE(buy_potion(g, PotionKind::might, 1, kNow, r));
  EXPECT_EQ(r.gold, -450);
  ASSERT_TRUE(buy_potion(g, PotionKind::fortune, 3, kNow, r));
  EXPECT_EQ(g.gold, 0);
  // A new potion replaces the running one of its kind, even a stronger one with more time left:
  // might 3 with 900 seconds to go becomes might 1 with 600. The haste potion is kept as it was,
  // and fortune 3 runs for 1200 seconds.
  const std::vector<ActivePotion> want = {{PotionKind::haste, 1, kNow + 5},
                                          {PotionKind::might, 1, kNow + 600},
                                          {PotionKind::fortune, 3, kNow + 1200}};
  EXPECT_EQ(g.potions, want);
  EXPECT_EQ(fortune_factor(g, kNow), 3);
  EXPECT_EQ(fortune_factor(g, kNow + 1200), 1) << "a potion whose until is now no longer works";
}

}  // namespace
}  // namespace tumbleden::game
