// Merging heroes by what their growth cost, the reserve and the hit effect: worked merges, the
// refusals in their order, and what the donor keeps.
#include "quest/merge.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "support/account_xp.hpp"

namespace tumbleden::game {
namespace {

using testing::xp_for_level;

// Fields not set here keep the defaults of Hero, and train falls back to four zeros, so hero(1, 0)
// is a hero with no growth at all.
Hero hero(std::uint32_t level, std::uint32_t tier, std::array<std::uint32_t, 4> train = {}) {
  Hero h;
  h.level = level;
  h.tier = tier;
  h.train = train;
  return h;
}

// merge_growth takes both heroes by value or const and returns the heir's new growth, so each row
// can be checked without a game state. The donor's own reset is left to merge_heroes.
TEST(Merge, GrowthPassesByWhatItCost) {
  struct Case {
    Hero heir, donor;
    double share;
    Growth want;
  };
  // Costs are added, not levels or ranks: with a share of 1, three ranks merged into three give 4,
  // not 6. A share of 0.75 of a single rank's cost buys nothing, while 0.75 of two ranks' cost
  // buys one. A fresh heir reaches the donor's own 45 at share 1 and 42 at 0.75.
  const Case cases[] = {
      {hero(12, 0), hero(33, 1), 0.75, {31, 1, {}}},
      {hero(1, 0), hero(45, 2), 0.75, {42, 2, {}}},
      {hero(1, 0), hero(45, 2), 1.0, {45, 2, {}}},
      {hero(1, 0), hero(1, 0, {1, 0, 0, 0}), 0.75, {1, 0, {0, 0, 0, 0}}},
      {hero(1, 0), hero(1, 0, {2, 0, 0, 0}), 0.75, {1, 0, {1, 0, 0, 0}}},
      {hero(1, 0, {0, 3, 0, 0}), hero(1, 0, {0, 3, 0, 0}), 1.0, {1, 0, {0, 4, 0, 0}}},
  };
  for (const Case& c : cases) {
    const Growth got = merge_growth(c.heir, c.donor, c.share);
    EXPECT_EQ(got.level, c.want.level) << c.donor.level << " into " << c.heir.level;
    EXPECT_EQ(got.tier, c.want.tier) << c.donor.level << " into " << c.heir.level;
    EXPECT_EQ(got.train, c.want.train) << c.donor.level << " into " << c.heir.level;
  }
  // A hand-edited hero of every tier and rank answers within the bounds.
  const Growth huge = merge_growth(hero(4294967295u, 4294967295u, {4294967295u, 0, 0, 0}), hero(1, 0), 0.75);
  // With every input at the top of its type, the search for a tier or a rank still has to end and
  // stay at or below 10000.
  EXPECT_LE(huge.tier, 10000u);
  EXPECT_LE(huge.train[0], 10000u);
}

// The first row breaks two rules at once, the account level and merging into itself, and the level
// is the one reported. From level 9 the same pair gets the second sentence.
TEST(Merge, RefusalsInTheirOrderChangeNothing) {
  struct Case {
    std::uint32_t level;
    const char* from;
    const char* into;
    const char* sentence;
  };
  // l_new isn't stored in the game, while l_one is stored at level 1 and tier 0. Both count as
  // having nothing to give and get the same sentence.
  const Case cases[] = {
      {8, "l_ant", "l_ant", "Merging heroes opens at account level 9"},
      {9, "l_ant", "l_ant", "A hero can't merge into itself."},
      {9, "l_new", "l_ant", "That hero has nothing to pass on yet."},
      {9, "l_one", "l_ant", "That hero has nothing to pass on yet."},
  };
  for (const Case& c : cases) {
    GameState g = default_game_state();
    g.xp = xp_for_level(c.level);
    g.heroes["l_ant"] = hero(30, 1);
    g.heroes["l_one"] = hero(1, 0);
    // The saved text serves as a snapshot: comparing it after the refusal covers every field that
    // is saved, including heroes a lookup might have added by accident.
    const std::string before = serialize_game(g).value();
    ActionResult r;
    Result<void> got = merge_heroes(g, c.from, c.into, r);
    ASSERT_FALSE(got) << c.sentence;
    EXPECT_EQ(got.error(), c.sentence);
    EXPECT_EQ(serialize_game(g).value(), before);
  }
}

// Both outcomes of the merge's draw are run, since luck changes what the heir gets but must not
// change what the donor keeps.
TEST(Merge, TheDonorGoesBackToLevelOneKeepingWhatItWears) {
  for (const bool want_lucky : {false, true}) {
    GameState g = default_game_state();
    g.xp = xp_for_level(9);
    // Looks for a salt whose first draw falls on the wanted side of 0.1. The draw is made on a
    // copy, so g keeps its roll count and merge_heroes meets that very same draw.
    for (g.salt = 1;; ++g.salt) {
      GameState probe = g;
      if ((roll_uniform(probe) < 0.1) == want_lucky) break;
    }
    Hero donor = hero(45, 2, {0, 0, 1, 0});
    donor.hat = "flower";
    donor.fx = "fire";
    donor.talents = {0, 0};
    donor.stones[2] = 3;
    donor.gear[Slot::ring] = Item{.id = 4, .slot = Slot::ring};
    g.heroes["l_bee"] = donor;
    g.party = {"l_bee"};
    ActionResult r;
    ASSERT_TRUE(merge_heroes(g, "l_bee", "l_new", r));
    EXPECT_EQ(r.lucky, want_lucky);
    // A merge makes one draw. A second one ahead of the luck roll would break the salt search
    // above.
    EXPECT_EQ(g.rolls, 1u);
    // l_new isn't in the game beforehand, so the merge has to create it. A lucky merge passes the
    // full cost and gives 45, an ordinary one passes 0.75 and gives 42.
    EXPECT_EQ(g.heroes.at("l_new").level, want_lucky ? 45u : 42u);
    const Hero& after = g.heroes.at("l_bee");
    EXPECT_EQ(after.level, 1u);
    EXPECT_EQ(after.tier, 0u);
    EXPECT_EQ(after.train, (std::array<std::uint32_t, 4>{}));
    // A copy of the donor with just its growth reset is compared as a whole, so a change to any
    // other compared field of Hero fails here too.
    Hero kept = donor;
    kept.level = 1, kept.tier = 0, kept.train = {};
    EXPECT_EQ(after, kept) << "hat, gear, talents, effect and stones stay";
    EXPECT_EQ(g.party, std::vector<std::string>{"l_bee"});
  }
}

TEST(Roster, ReserveAndHitEffect) {
  struct Case {
    const char* what;
    std::uint32_t level;
    // Each row brings its own call, so that one loop can check both set_reserve and set_fx against
    // the same starting state.
    std::function<Result<void>(GameState&)> act;
    const char* sentence;  // nullptr: taken
  };
  // Clearing is allowed at level 1 in both cases, no reserve and no effect, while setting one
  // needs its level: 8 for a reserve, 40 for rainbow. An unknown effect gets the same sentence as
  // one that isn't open.
  const Case cases[] = {
      {"no reserve at level 1", 1, [](GameState& g) { return set_reserve(g, std::nullopt); }, nullptr},
      {"a reserve at level 7", 7, [](GameState& g) { return set_reserve(g, "l_cat"); },
       "The reserve opens at account level 8"},
      {"a party member", 8, [](GameState& g) { return set_reserve(g, "l_fox"); }, "That hero is already in the party."},
      {"a bench pet", 8, [](GameState& g) { return set_reserve(g, "l_cat"); }, nullptr},
      {"rainbow below 40", 39, [](GameState& g) { return set_fx(g, "l_fox", "rainbow"); },
       "That hit effect isn't open yet."},
      {"an unknown effect", 40, [](GameState& g) { return set_fx(g, "l_fox", "glitter"); },
       "That hit effect isn't open yet."},
      {"rainbow at 40", 40, [](GameState& g) { return set_fx(g, "l_fox", "rainbow"); }, nullptr},
      {"the plain hit", 1, [](GameState& g) { return set_fx(g, "l_fox", std::nullopt); }, nullptr},
  };
  for (const Case& c : cases) {
    // Every row starts with l_fox in the party and l_owl in reserve, so clearing has something to
    // clear and a refused change has something to spoil.
    GameState g = default_game_state();
    g.xp = xp_for_level(c.level);
    g.party = {"l_fox"};
    g.reserve = "l_owl";
    const std::string before = serialize_game(g).value();
    Result<void> got = c.act(g);
    if (c.sentence) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.sentence) << c.what;
      EXPECT_EQ(serialize_game(g).value(), before) << c.what;
    } else {
      EXPECT_TRUE(got) << c.what;
    }
  }
  // The table checks just the result of a taken call; here the stored values are looked at as
  // well. Level 4 is enough for fire and still below the reserve's 8, yet the reserve can be
  // emptied.
  GameState g = default_game_state();
  g.xp = xp_for_level(4);
  ASSERT_TRUE(set_fx(g, "l_fox", "fire"));
  EXPECT_EQ(g.heroes.at("l_fox").fx, "fire") << "stored with the defaults";
  g.reserve = "l_owl";
  ASSERT_TRUE(set_reserve(g, std::nullopt));
  EXPECT_FALSE(g.reserve);
}

}  // namespace
}  // namespace tumbleden::game
