// Item rolls, hero classes and the helpers that keep amounts in range.
#include "quest/item_rolls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/hero_class.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

// The loop adds up what each level below the wanted one costs, 25 for the first and 15 * l + 10
// after it, so level 3 gives 25 + 40 = 65 xp, exactly on the threshold. Level 1 leaves xp at 0.
// The fixed salt makes a test's rolls repeat from run to run.
GameState salted(std::uint64_t salt, std::uint32_t level = 1) {
  GameState g;
  g.salt = salt;
  std::uint32_t xp = 0;
  for (std::uint32_t l = 1; l < level; ++l) xp += l == 1 ? 25 : 15 * l + 10;
  g.xp = xp;
  return g;
}

// next_item holds the last id given out, not the next free one: the roll raises it first and then
// uses it, so a new game's first item gets id 1 and the counter reads 1 afterwards.
TEST(ItemRolls, IdsAndFields) {
  GameState g = salted(7);
  const Item first = roll_item(g, ItemSource::normal, 12);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(g.next_item, 1u);
  EXPECT_EQ(first.ilvl, 12u);
  EXPECT_FALSE(first.locked);
  EXPECT_EQ(first.plus, 0u);
  EXPECT_EQ(first.heat, 0u);
  EXPECT_EQ(roll_item(g, ItemSource::normal, 0).id, 2u);
  g.next_item = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(roll_item(g, ItemSource::normal, 0).id, 0u);  // the id wraps
}

// Comparing the whole set checks two things at once: both kinds of roll turned up within 3000
// tries, and neither ever used another number of draws. An item costs four draws, and a ring of
// rare or better costs a fifth for its effect.
TEST(ItemRolls, DrawsAndEffects) {
  GameState g = salted(11, 20);
  std::set<std::pair<bool, std::uint64_t>> seen;  // (a ring of rare or better, draws made)
  for (int i = 0; i < 3000; ++i) {
    // g.rolls counts the draws made so far, so the difference across one call is what that call
    // used.
    const std::uint64_t before = g.rolls;
    const Item item = roll_item(g, ItemSource::mimic, 1);
    const bool good_ring = item.slot == Slot::ring && item.rarity >= Rarity::rare;
    EXPECT_EQ(item.effect.has_value(), good_ring);
    EXPECT_LE(item.quality, 100u);
    seen.insert({good_ring, g.rolls - before});
  }
  EXPECT_EQ(seen, (std::set<std::pair<bool, std::uint64_t>>{{false, 4}, {true, 5}}));
}

// Only the stock is held back by the account level: a boss can give a legendary at level 1, while
// the stock has no epic at 9 and no legendary at 19. Levels 19 and 20 sit on either side of the
// legendary gate.
TEST(ItemRolls, SourcesAndStockGates) {
  const struct {
    ItemSource source;
    std::uint32_t level;
    std::set<Rarity> rarities;
  } rows[] = {
      {ItemSource::boss, 1, {Rarity::uncommon, Rarity::rare, Rarity::epic, Rarity::legendary}},
      {ItemSource::stock, 9, {Rarity::common, Rarity::uncommon, Rarity::rare}},
      {ItemSource::stock, 19, {Rarity::common, Rarity::uncommon, Rarity::rare, Rarity::epic}},
      {ItemSource::stock, 20, {Rarity::common, Rarity::uncommon, Rarity::rare, Rarity::epic, Rarity::legendary}},
  };
  for (const auto& row : rows) {
    GameState g = salted(13, row.level);
    std::set<Rarity> got;
    // One state serves all 5000 rolls and moves on with each, so a rarity that is missing fails
    // the comparison just as a forbidden one does.
    for (int i = 0; i < 5000; ++i) got.insert(roll_item(g, row.source, 0).rarity);
    EXPECT_EQ(got, row.rarities) << row.level;
  }
}

TEST(ItemRolls, OfAGivenRarity) {
  GameState g = salted(17, 20);
  for (int i = 0; i < 3000; ++i) {
    for (Rarity r : {Rarity::common, Rarity::epic}) {
      // The copy starts from the same salt and draw count, so the plain stock roll shows what the
      // forced roll would have been. Slot and id must match it, and only the rarity and what hangs
      // on it may differ.
      GameState stock = g;
      const Item plain = roll_item(stock, ItemSource::stock, 3);
      const Item item = roll_item_of_rarity(g, r, 3);
      EXPECT_EQ(item.rarity, r);
      EXPECT_EQ(item.slot, plain.slot);
      EXPECT_EQ(item.id, plain.id);
      const bool ring = item.slot == Slot::ring;
      EXPECT_EQ(item.effect.has_value(), ring && r == Rarity::epic);
      // One more draw only for an effect the stock roll did not give.
      const std::uint64_t extra = ring && r == Rarity::epic && !plain.effect ? 1 : 0;
      EXPECT_EQ(g.rolls, stock.rolls + extra);
      // When the stock roll was itself a ring good enough for an effect, the forced epic keeps
      // that effect and does not draw a new one. A ring forced down to common loses it.
      if (plain.effect && ring && r == Rarity::epic) {
        EXPECT_EQ(item.effect, plain.effect);
      }
      g.rolls = std::max(g.rolls, stock.rolls);
    }
  }
}

// A known kind decides the class whatever its letter case: the key "b" gives a knight, a beast or
// a mystic depending on the kind alone. With no kind, the key decides, and even an empty key has a
// class.
TEST(HeroClasses, FromThePet) {
  const struct {
    const char* key;
    std::optional<std::string> kind;
    bool animation;
    HeroClass cls;
  } rows[] = {
      {"z_9f1e2d4c0b7a", std::nullopt, false, HeroClass::mystic},
      {"starter-knight", "Person", false, HeroClass::knight},
      {"gif:cat", "animal", true, HeroClass::mystic},
      {"ünïcode-ペット", std::nullopt, false, HeroClass::knight},
      {"x", "Robot", false, HeroClass::guardian},
      {"owl", "dragon", false, HeroClass::knight},
      {"b", "HUMAN", false, HeroClass::knight},
      {"b", "creature", false, HeroClass::beast},
      {"b", "Witch", false, HeroClass::mystic},
      {"a😀b", std::nullopt, false, HeroClass::guardian},  // both code units of the astral character count
      {"😀", std::nullopt, false, HeroClass::mystic},
      {"", std::nullopt, false, HeroClass::knight},
  };
  for (const auto& row : rows) EXPECT_EQ(class_of_pet(row.key, row.kind, row.animation), row.cls) << row.key;
}

TEST(Saturate, MoneyStaysFinite) {
  // Doubling this overflows to infinity, which is how the first two rows below get their infinite
  // input.
  constexpr double kMax = std::numeric_limits<double>::max();
  const struct {
    double value, want;
  } rows[] = {{kMax * 2, kMax}, {-kMax * 2, -kMax}, {std::nan(""), 0}, {12.5, 12.5}};
  for (const auto& row : rows) EXPECT_EQ(money(row.value), row.want) << row.value;
  EXPECT_EQ(add_money(kMax, kMax), kMax);
  EXPECT_EQ(mul_money(kMax, 3), kMax);
  EXPECT_EQ(mul_money(kMax, -3), -kMax);
  // The price is infinite here and must not be clamped before the comparison, or it would become
  // kMax and look affordable. A price that is not a number is refused too, while a price equal to
  // the gold is accepted.
  EXPECT_FALSE(can_afford(kMax, kMax * 2));
  EXPECT_FALSE(can_afford(kMax, std::nan("")));
  EXPECT_TRUE(can_afford(kMax, kMax));
  EXPECT_FALSE(can_afford(10, 10.5));
}

// Results past either end of the type stick there and do not wrap: 250 + 10 in eight bits gives
// 255, where wrapping would give 4, and 3 - 5 unsigned gives 0. 15 * 17 is exactly 255, the
// largest product that fits. The lowest int is written as -2147483647 - 1 because 2147483648 does
// not fit an int.
TEST(Saturate, CountersStopAtTheirEnds) {
  EXPECT_EQ(sat_add<std::uint32_t>(4294967290u, 10), 4294967295u);
  EXPECT_EQ(sat_add<std::uint64_t>(std::numeric_limits<std::uint64_t>::max(), 1), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(sat_add<std::uint8_t>(250, 10), 255);
  EXPECT_EQ(sat_add<std::int32_t>(2147483600, 100), 2147483647);
  EXPECT_EQ(sat_add<std::int32_t>(-2147483600, -100), -2147483647 - 1);
  EXPECT_EQ(sat_sub<std::uint32_t>(3, 5), 0u);
  EXPECT_EQ(sat_sub<std::int32_t>(-2147483600, 100), -2147483647 - 1);
  EXPECT_EQ(sat_mul<std::uint32_t>(70000, 70000), 4294967295u);
  EXPECT_EQ(sat_mul<std::int32_t>(-70000, 70000), -2147483647 - 1);
  EXPECT_EQ(sat_mul<std::uint8_t>(15, 17), 255);
  EXPECT_EQ(sat_add<std::uint32_t>(1, 2), 3u);
}

// EXPECT_EQ allows no tolerance, so a change in the order of the multiplications can fail this
// test even when the result is mathematically the same.
TEST(Saturate, WholePowersBySquareAndMultiply) {
  // The same products in the same order as the pages: these differ from std::pow in the last bits.
  const struct {
    double base;
    std::uint32_t n;
    double want;
  } rows[] = {{1.136, 50, 587.3765022281661},   {1.07, 123, 4113.435153940649},  {1.1, 7, 1.9487171000000012},
              {2.0, 10, 1024.0},                {1.15, 200, 1379012080495.5928}, {1.09, 1100, 1.4762086122466852e+41},
              {1.136, 0, 1.0}};
  for (const auto& row : rows) EXPECT_EQ(pow_int(row.base, row.n), row.want) << row.base << "^" << row.n;
  // pow_int lets an overflow through as infinity, and it is money that brings it back to the
  // largest finite value, so callers that store a price need both.
  EXPECT_TRUE(std::isinf(pow_int(10, 400)));
  EXPECT_EQ(money(pow_int(10, 400)), std::numeric_limits<double>::max());
}

}  // namespace
}  // namespace tumbleden::game
