// The game's dice, the account level and its milestones, and the Mine's lookups by id.
#include "quest/dice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quest/game.hpp"
#include "quest/mine_rules.hpp"

namespace tumbleden::game {
namespace {

// Only the salt and the roll count matter to the draws; everything else keeps its default.
GameState salted(std::uint64_t salt, std::uint64_t rolls = 0) {
  GameState g;
  g.salt = salt;
  g.rolls = rolls;
  return g;
}

TEST(Dice, DrawsFollowTheSaltAndTheCount) {
  // The exact values are pinned because a save stores only salt and rolls: a change to the mixing
  // would give every existing save different luck. Each draw moves the count on by one.
  GameState g = salted(3);
  EXPECT_EQ(roll_u64(g), 9716232063330790915u);
  EXPECT_EQ(roll_u64(g), 13066309581097501094u);
  EXPECT_EQ(roll_u64(g), 13592992832856903821u);
  EXPECT_EQ(g.rolls, 3u);
  GameState other = salted(0x123456789abcdef1);
  EXPECT_EQ(roll_u64(other), 395503391019032680u);
  EXPECT_EQ(roll_u64(other), 9023113068107003274u);
  // The count wraps.
  GameState last = salted(3, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(roll_u64(last), 14416117309360870529u);
  EXPECT_EQ(last.rolls, 0u);
  // A state restarted at the same count goes on with the same draws.
  GameState resumed = salted(3, 2);
  EXPECT_EQ(roll_u64(resumed), 13592992832856903821u);
}

TEST(Dice, TheTwoMixes) {
  // Shifts, xors and multiplications leave 0 at 0, so plain mix64 cannot tell a zero input from a
  // zero result. The golden variant adds a constant first and does not have this fixed point.
  EXPECT_EQ(mix64(0), 0u);
  EXPECT_EQ(mix64_golden(0), 0xE220A8397B1DCDAFULL);  // SplitMix64's first output from seed 0
}

TEST(Dice, UniformBelowAndChance) {
  GameState g = salted(3);
  for (int i = 0; i < 200; ++i) {
    const double u = roll_uniform(g);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    EXPECT_LT(roll_below(g, 7), 7u);
  }
  GameState c = salted(3);
  // A chance that is certain or impossible is settled without a draw, and so is NaN, which counts
  // as impossible. The count stays 0, so such checks do not shift the draws that come later; 0.5
  // below costs one.
  for (double p : {1.0, 2.0, 0.0, -1.0, std::nan("")}) roll_chance(c, p);
  EXPECT_EQ(c.rolls, 0u);
  EXPECT_TRUE(roll_chance(c, 1.0));
  EXPECT_FALSE(roll_chance(c, std::nan("")));
  roll_chance(c, 0.5);
  EXPECT_EQ(c.rolls, 1u);
}

TEST(Dice, WeightedPick) {
  GameState g = salted(5);
  const std::vector<double> boss = {0, 500, 350, 125, 25};
  for (int i = 0; i < 500; ++i) EXPECT_NE(weighted_pick(g, boss), 0u);
  EXPECT_EQ(g.rolls, 500u);
  // Empty or all-zero weights fall back to index 0 but still cost one draw, so the count moves the
  // same way whatever the table holds.
  const struct {
    std::vector<double> weights;
    std::size_t pick;
  } rows[] = {{{0, 0, 0}, 0}, {{5}, 0}, {{}, 0}, {{0, 0, 3, 0}, 2}};
  for (const auto& row : rows) {
    GameState one = salted(5);
    EXPECT_EQ(weighted_pick(one, row.weights), row.pick);
    EXPECT_EQ(one.rolls, 1u);
  }
}

TEST(AccountLevel, FromExperience) {
  // Each level is given as its number, the experience into it and the experience it needs. Level
  // 11 starts at 925, so 1000 is 75 into it, and the level needs 15 × 11 + 10 = 175.
  const struct {
    std::uint32_t xp;
    AccountLevel level;
  } rows[] = {{0, {1, 0, 25}}, {24, {1, 24, 25}}, {25, {2, 0, 40}}, {65, {3, 0, 55}}, {1000, {11, 75, 175}}};
  for (const auto& row : rows) EXPECT_EQ(account_level(row.xp), row.level) << row.xp;
  const AccountLevel top = account_level(std::numeric_limits<std::uint32_t>::max());
  EXPECT_LT(top.into, top.next);
}

// The experience at which a level starts.
std::uint32_t xp_of_level(std::uint32_t level) {
  std::uint32_t xp = 0;
  // Sums the cost of every level below the wanted one: 25 for level 1, then 40, 55 and so on.
  // Level 3 therefore starts at 65, and level 1 at 0.
  for (std::uint32_t l = 1; l < level; ++l) xp += l == 1 ? 25 : 15 * l + 10;
  return xp;
}

TEST(AccountLevel, Unlocks) {
  const struct {
    std::uint32_t level, bag, bounty_slot, shop_slot, legendary;
  } rows[] = {{20, 4, 7, 2, 1}, {19, 2, 7, 2, 0}, {17, 2, 6, 1, 0}, {1, 0, 0, 0, 0}};
  for (const auto& row : rows) {
    const std::uint32_t xp = xp_of_level(row.level);
    ASSERT_EQ(account_level(xp).level, row.level);
    EXPECT_EQ(unlock_count(xp, "bag"), row.bag) << row.level;
    EXPECT_EQ(unlock_count(xp, "bounty-slot"), row.bounty_slot) << row.level;
    EXPECT_EQ(unlock_count(xp, "shop-slot"), row.shop_slot) << row.level;
    EXPECT_EQ(unlock_count(xp, "stock:legendary"), row.legendary) << row.level;
  }
  EXPECT_EQ(unlock_count(xp_of_level(40), "Bag"), 0u);
  EXPECT_EQ(unlock_count(xp_of_level(40), "fly"), 0u);
  // The lower level is left out and the upper one included, so ranges that follow each other
  // report each milestone once. A milestone listed twice is reported twice.
  EXPECT_EQ(unlocks_between(19, 20), (std::vector<std::string_view>{"stock:legendary", "bag", "bag", "fx:explosion"}));
  EXPECT_EQ(unlocks_between(3, 4), (std::vector<std::string_view>{"fx:splash", "fx:fire", "bounty-slot"}));
  EXPECT_TRUE(unlocks_between(40, 99).empty());
  EXPECT_EQ(unlocks_between(0, 40).size(), milestones.size());
}

TEST(MineRules, LookupsByExactId) {
  using namespace mine_rules;
  EXPECT_EQ(upgrade_index("foreman"), 7u);
  EXPECT_EQ(upgrade_index("Pick"), std::nullopt);
  EXPECT_EQ(perk_index("sense"), 6u);
  EXPECT_EQ(skill_index("dynamite"), 2u);
  EXPECT_EQ(skin_index("rainbow"), 8u);
  EXPECT_EQ(feat_index("fossils_48"), 27u);
  MineState mine;
  // Levels are stored by table index, and a saved list may be shorter than the table. "sharp" is
  // index 1 and reads the 1; "foreman" is index 7 and must read as 0, not past the end.
  mine.upgrades = {3, 1};
  mine.perks = {0, 2};
  EXPECT_EQ(upgrade_level(mine, "sharp"), 1u);
  EXPECT_EQ(upgrade_level(mine, "foreman"), 0u);  // past a short list
  EXPECT_EQ(upgrade_level(mine, "drill"), 0u);
  EXPECT_EQ(perk_level(mine, "fuse"), 2u);
  // Every pickaxe names an achievement that exists (or none).
  for (const auto& s : skins) EXPECT_TRUE(s.feat.empty() || feat_index(s.feat)) << s.id;
}

}  // namespace
}  // namespace tumbleden::game
