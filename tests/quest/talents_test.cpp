// The talent tree's checks in their order, the point count with a list longer than the level earns,
// and the rebuild that follows a rank taken back.
#include "quest/talents.hpp"

#include <gtest/gtest.h>

#include "quest/game.hpp"

namespace tumbleden::game {
namespace {

// The list goes in without any check, so tests can store what add_talent would refuse: more ranks
// than the level earns, or ids that do not exist.
GameState with_hero(std::uint32_t level, std::vector<std::uint8_t> talents) {
  GameState g = default_game_state();
  g.heroes["l_fox"].level = level;
  g.heroes["l_fox"].talents = std::move(talents);
  return g;
}

// A hero has level / 5 points, so level 4 has none and level 5 has one. A list already longer than
// that gets its own sentence, which comes before the check on the talent itself.
TEST(Talents, AddRefusesInCheckOrderAndChangesNothing) {
  struct Case {
    std::uint32_t level;
    std::vector<std::uint8_t> list;
    std::uint32_t talent;
    const char* sentence;  // nullptr: taken
  };
  // Ids end at 32. With {0, 1, 1} the tier's three points are met and only the chain fails, as
  // talent 4 needs talent 1 at its full three ranks. One more rank of 1 lets it through.
  const Case cases[] = {
      {4, {}, 0, "No talent points left: a hero earns one every 5 levels."},
      {5, {}, 0, nullptr},
      {1, {0, 0, 1, 1, 11, 22}, 0, "Its talents come back as it levels: no new ones until they all have."},
      {50, {}, 33, "No such talent."},
      {50, {}, 40, "No such talent."},
      {50, {0, 0, 0, 0, 0}, 0, "That talent is at full rank."},
      {50, {0, 0}, 2, "That tier opens with 3 points in Offense."},
      {50, {11, 11, 11, 11, 12}, 16, "That tier opens with 6 points in Defense."},
      {50, {0, 1, 1}, 4, "That talent needs the one before it at full rank."},
      {50, {0, 1, 1, 1}, 4, nullptr},
      {50, {200, 200, 200}, 2, "That tier opens with 3 points in Offense."},  // unknown entries count for nothing
  };
  for (const Case& c : cases) {
    GameState g = with_hero(c.level, c.list);
    const std::string before = serialize_game(g).value();
    Result<void> got = add_talent(g, "l_fox", c.talent);
    if (c.sentence == nullptr) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(g.heroes.at("l_fox").talents.back(), c.talent);
      continue;
    }
    ASSERT_FALSE(got) << c.talent;
    EXPECT_EQ(got.error(), c.sentence);
    EXPECT_EQ(serialize_game(g).value(), before);
  }
  GameState fresh = default_game_state();
  EXPECT_FALSE(add_talent(fresh, "l_new", 0)) << "a pet without a hero is level 1";
  // The refusal must not leave a hero behind, which a lookup with operator[] would do.
  EXPECT_TRUE(fresh.heroes.empty());
}

// check_talent_pick sees only the ranks, so a hero's level and points play no part. The chain runs
// 3, 7, 10, and each link opens once the one before it is full, which takes a single rank for 3
// and for 7.
TEST(Talents, NodesThatNeedAChainOfFullRanks) {
  TalentRanks r{};
  r[0] = 5, r[1] = 3, r[2] = 3, r[5] = 3, r[8] = 1;  // Offense 15: every tier up to 5 open
  EXPECT_EQ(check_talent_pick(r, 7).error(), "That talent needs the one before it at full rank.");
  r[3] = 1;
  EXPECT_TRUE(check_talent_pick(r, 7));
  EXPECT_EQ(check_talent_pick(r, 10).error(), "That talent needs the one before it at full rank.");
  r[7] = 1;
  EXPECT_TRUE(check_talent_pick(r, 10));
}

// After one rank is taken out, the rest are placed again, each as soon as its tier and chain
// allow. From {0, 0, 2, 1} both 0s go in, 2 must wait for a third point, 1 supplies it and then 2
// follows, giving {0, 0, 1, 2}. If some rank can never be placed, the removal is refused. The
// level's points are not checked: this hero earns one and keeps four.
TEST(Talents, RemoveRebuildsInTheOrderRanksBecomeValid) {
  struct Case {
    std::vector<std::uint8_t> list;
    std::uint32_t talent;
    std::vector<std::uint8_t> after;  // empty with a sentence: refused
    const char* sentence;
  };
  // Talent 0 holds five ranks, so nearly all of these can never be placed. The rebuild has to
  // notice that and give up, even on a list this long.
  std::vector<std::uint8_t> endless(100000, 0);
  endless.push_back(22);
  // The unknown id 50 blocks the removal of any other talent, since it fits nowhere in the
  // rebuild, but it can itself be taken out.
  const Case cases[] = {
      {{0, 0, 0, 2, 1}, 0, {0, 0, 1, 2}, nullptr},
      {{0, 0, 0, 2}, 0, {}, "Other talents need that one: take them back first."},
      {{0, 11, 0}, 11, {0, 0}, nullptr},
      {{0, 50, 0}, 0, {}, "Other talents need that one: take them back first."},
      {{0, 50, 0}, 50, {0, 0}, nullptr},
      {{0, 1}, 2, {}, "No rank in that talent to take back."},
      {{}, 40, {}, "No rank in that talent to take back."},
      {endless, 22, {}, "Other talents need that one: take them back first."},
  };
  for (const Case& c : cases) {
    GameState g = with_hero(5, c.list);
    const std::string before = serialize_game(g).value();
    Result<void> got = remove_talent(g, "l_fox", c.talent);
    if (c.sentence == nullptr) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(g.heroes.at("l_fox").talents, c.after);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.sentence);
    EXPECT_EQ(serialize_game(g).value(), before);
  }
}

// Resetting works even when the level has earned none of the stored ranks. An empty list and a
// missing hero get the same refusal, and the missing hero is not created.
TEST(Talents, ResetEmptiesAStoredList) {
  GameState g = with_hero(1, {0, 1});
  ASSERT_TRUE(reset_talents(g, "l_fox"));
  EXPECT_TRUE(g.heroes.at("l_fox").talents.empty());
  EXPECT_EQ(reset_talents(g, "l_fox").error(), "No talents to take back.");
  EXPECT_EQ(reset_talents(g, "l_none").error(), "No talents to take back.");
  EXPECT_FALSE(g.heroes.contains("l_none"));
}

}  // namespace
}  // namespace tumbleden::game
