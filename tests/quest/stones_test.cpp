// The pouch and the sockets: refusals in their order, fusions one by one and past the loop's bound,
// and the drop roll's thresholds.
#include "quest/stones.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "support/account_xp.hpp"

namespace tumbleden::game {
namespace {

// The lowest xp at which stones are open: one point less and the level check refuses, which the
// closed setup below relies on.
const std::uint32_t kLevel14 = testing::xp_for_level(14);

GameState open_game() {
  GameState g = default_game_state();
  g.salt = 9;
  g.xp = kLevel14;
  return g;
}

// Several rows break two rules at once, and the sentence that comes back shows which check runs
// first. Socketing colour 7 of size 0 while closed reports the level, but unsocketing colour 7
// while closed reports the stone, since unsocketing has no level gate.
TEST(Stones, RefusalsInTheirCheckOrder) {
  struct Case {
    const char* what;
    std::function<void(GameState&)> setup;
    std::function<Result<void>(GameState&)> act;
    const char* sentence;
  };
  auto closed = [](GameState& g) { g.xp = kLevel14 - 1; };
  auto none = [](GameState&) {};
  // The inner lambda captures by copy because it runs long after this call has returned, when
  // references to colour and size would dangle.
  auto combine = [](std::uint8_t colour, std::uint8_t size) {
    return [=](GameState& g) {
      ActionResult r;
      return combine_stones(g, colour, size, true, r);
    };
  };
  const Case cases[] = {
      {"socket while closed", closed, [](GameState& g) { return socket_stone(g, "l_fox", 7, 0); },
       "Alchemy stones open at account level 14"},
      {"socket colour 7", none, [](GameState& g) { return socket_stone(g, "l_fox", 7, 1); }, "No such stone."},
      {"socket size 0", none, [](GameState& g) { return socket_stone(g, "l_fox", 0, 0); }, "No such stone."},
      {"socket size 5", none, [](GameState& g) { return socket_stone(g, "l_fox", 0, 5); }, "No such stone."},
      {"socket from an empty pouch", none, [](GameState& g) { return socket_stone(g, "l_fox", 0, 1); },
       "There's no such stone in the pouch."},
      {"unsocket colour 7 while closed", closed, [](GameState& g) { return unsocket_stone(g, "l_fox", 7); },
       "No such stone."},
      {"unsocket without a hero", closed, [](GameState& g) { return unsocket_stone(g, "l_fox", 2); },
       "There's no stone in that socket."},
      {"unsocket an empty socket", [](GameState& g) { g.heroes["l_fox"].stones[3] = 2; },
       [](GameState& g) { return unsocket_stone(g, "l_fox", 2); }, "There's no stone in that socket."},
      {"combine while closed", closed, combine(0, 1), "Alchemy stones open at account level 14"},
      {"combine size 0", none, combine(0, 0), "No such stone."},
      {"combine Perfect", [](GameState& g) { g.stones[0][3] = 9; }, combine(0, 4),
       "Perfect stones are as big as they get."},
      {"combine two", [](GameState& g) { g.stones[0][0] = 2; }, combine(0, 1), "Combining takes three alike."},
      {"combine without the gold", [](GameState& g) { g.stones[0][0] = 3, g.gold = 143; }, combine(0, 1),
       "Not enough gold."},
  };
  for (const Case& c : cases) {
    GameState g = open_game();
    c.setup(g);
    // Taken after the setup, so the comparison at the end covers only what the refused action did.
    // It would also show a hero entry created merely by looking one up.
    const std::string before = serialize_game(g).value();
    Result<void> got = c.act(g);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.sentence) << c.what;
    EXPECT_EQ(serialize_game(g).value(), before) << c.what;
  }
}

// Pouch counts are indexed by colour and by size - 1, while a hero's socket holds the size itself,
// with 0 for empty. Socketing size 3 therefore takes from stones[0][2], and the size 1 stone it
// replaces returns to stones[0][0].
TEST(Stones, SocketSwapsWithWhatWasThereAndUnsocketWorksWhileClosed) {
  GameState g = open_game();
  g.stones[0][2] = 1;
  g.heroes["l_fox"].stones[0] = 1;
  ASSERT_TRUE(socket_stone(g, "l_fox", 0, 3));
  EXPECT_EQ(g.stones[0][2], 0u);
  EXPECT_EQ(g.stones[0][0], 1u) << "the Small one goes back";
  EXPECT_EQ(g.heroes.at("l_fox").stones[0], 3);
  g.xp = 0;
  ASSERT_TRUE(unsocket_stone(g, "l_fox", 0));
  EXPECT_EQ(g.stones[0][2], 1u);
  EXPECT_EQ(g.heroes.at("l_fox").stones[0], 0);
}

// Three stones make one of the next size, and the price stays the same from one fusion to the
// next. Seven stones make two and leave one. Nine stones with 289 gold also make only two, since a
// third fusion would need 432.
TEST(Stones, FusionsOneByOneAndAll) {
  struct Case {
    std::uint32_t small;
    double gold;
    bool all;
    std::uint32_t made, left;
  };
  const double p1 = fuse_price(1, 0, 0);
  EXPECT_EQ(p1, 144);
  const Case cases[] = {
      {7, 1e6, true, 2, 1}, {7, 1e6, false, 1, 4}, {9, p1, true, 1, 6}, {9, 2 * p1 + 1, true, 2, 3},
  };
  for (const Case& c : cases) {
    GameState g = open_game();
    g.stones[0][0] = c.small;
    g.gold = c.gold;
    // The goal of 9 is above any count made here, so the progress shows the number of fusions
    // without being capped.
    g.board.slots = {Bounty{.id = 1, .task = {.type = TaskType::combine}, .goal = 9}};
    ActionResult r;
    ASSERT_TRUE(combine_stones(g, 0, 1, c.all, r));
    EXPECT_EQ(r.made, (Stone{0, 2}));
    EXPECT_EQ(r.made_count, c.made);
    EXPECT_EQ(r.gold, -p1 * c.made);
    EXPECT_EQ(g.stones[0][1], c.made);
    EXPECT_EQ(g.stones[0][0], c.left);
    EXPECT_EQ(g.board.slots[0]->progress, c.made);
  }
  // Half a cent of tolerance is enough here, because the price tests in view_test.cpp compare this
  // same value exactly.
  EXPECT_NEAR(fuse_price(2, 40, 0), 19552.00, 0.005);
}

// The loop does at most 100000 fusions, and whatever is left is worked out by division. The result
// must be what the loop alone would have reached: 4000000000 / 3 gives 1333333333 with one stone
// over.
TEST(Stones, APouchPastTheLoopsBoundFusesTheRestInOneStep) {
  struct Case {
    std::uint32_t small;
    double gold;  // in fusions
    std::uint32_t made;
  };
  const Case cases[] = {
      {4000000000u, 1e12, 1333333333u},  // the stones run out
      {4000000000u, 250000.5, 250000u},   // the gold runs out
      {300003u, 1e12, 100001u},           // one past the bound
  };
  for (const Case& c : cases) {
    GameState g = open_game();
    g.stones[1][0] = c.small;
    const double price = fuse_price(1, 0, 0);
    // Gold is given as a number of fusions, so 250000.5 leaves half a price over and the expected
    // count does not hang on rounding.
    g.gold = c.gold * price;
    ActionResult r;
    ASSERT_TRUE(combine_stones(g, 1, 1, true, r));
    EXPECT_EQ(r.made_count, c.made);
    EXPECT_EQ(g.stones[1][1], c.made);
    // 3 * 1333333333 is 3999999999, which still fits 32 bits, so this check cannot wrap. The gold
    // check after it guards against rounding in the one large payment taking the balance below
    // zero.
    EXPECT_EQ(g.stones[1][0], c.small - 3 * c.made);
    EXPECT_GE(g.gold, 0);
  }
}

// The chance starts at 0.05 and grows by 0.05 every 60 stages up to 0.3, so 299 gives 0.25 and 300
// gives the maximum. The huge stage shows that the cap holds there too.
TEST(Stones, DropsGrowWithTheStageAndAreNeverPerfect) {
  // For a given salt, the second draw decides the size against the stage's chance.
  struct Case {
    std::uint32_t n;
    double chance;
  };
  const Case cases[] = {{0, 0.05}, {59, 0.05}, {60, 0.1}, {299, 0.25}, {300, 0.3}, {4000000000u, 0.3}};
  for (const Case& c : cases) {
    for (std::uint64_t salt = 1; salt < 200; ++salt) {
      GameState g = open_game();
      g.salt = salt;
      // The probe repeats the two draws from the same salt, in the order roll_stone makes them:
      // colour first, then size. Swapping them in roll_stone would change every drop of an
      // existing save.
      GameState probe = g;
      const std::uint64_t colour = roll_u64(probe) % 7;
      const double u = roll_uniform(probe);
      const Stone s = roll_stone(g, c.n);
      // A fifth of the chance goes to size 3 and the rest of it to size 2. At stage 0 a draw below
      // 0.01 gives size 3, one below 0.05 gives size 2, and anything else size 1.
      const std::uint8_t want = u < c.chance / 5 ? 3 : u < c.chance ? 2 : 1;
      ASSERT_EQ(s, (Stone{static_cast<std::uint8_t>(colour), want})) << c.n << " " << salt;
      EXPECT_EQ(g.stones[colour][want - 1], 1u);
      EXPECT_EQ(g.rolls, 2u);
    }
  }
}

}  // namespace
}  // namespace tumbleden::game
