// What a drawn pet shows above its sprite: the art's pictures pixel for pixel, and the effects of
// the engine's overlay placed where the pet's head and feet are.
#include <algorithm>

#include <gtest/gtest.h>

#include "pets/overlay_draw.hpp"

namespace {

namespace pets = tumbleden::pets;
namespace engine = tumbleden::pets::engine;
using Kind = pets::OverlayItem::Kind;

engine::PetArt art() {
  engine::PetArt a;
  a.palette = {{'k', 0x102030}, {'w', 0xffffff}};
  const engine::Picture two{2, 2, {"k.", "wk"}};
  a.heart = a.sparkle = a.small_coin = two;
  for (auto& c : a.coins) c = two;
  a.foods["snack"] = a.foods["meal"] = engine::Picture{4, 1, {"kkww"}};
  a.hats["crown"] = engine::Picture{2, 3, {"kk", "ww", "kk"}};
  return a;
}

// A 96 × 104 cell below a 35-pixel margin; the drawn row from y 40 to 200 of a 192 × 208 cell.
pets::OverlayPlace place() { return {96, 35, 104, 192, 208, 40, 200, 1, 0}; }

TEST(PetOverlay, ArtPixelsAreSquaresSnappedToWholePixels) {
  const engine::PetArt a = art();
  pets::Pixels p = pets::art_pixels(a.heart, a.palette, 2);
  ASSERT_EQ(std::pair(p.w, p.h), std::pair(4, 4));
  EXPECT_EQ(p.argb[0], 0xff102030u);
  EXPECT_EQ(p.argb[1 * 4 + 1], 0xff102030u);
  EXPECT_EQ(p.argb[2], 0u) << "clear stays clear";
  EXPECT_EQ(p.argb[3 * 4 + 0], 0xffffffffu);
  // 1.5: squares of 2, 1, 2 … pixels; a column range keeps only those columns.
  EXPECT_EQ(pets::art_pixels(a.foods.at("snack"), a.palette, 1.5).w, 6);
  pets::Pixels half = pets::art_pixels(a.foods.at("snack"), a.palette, 1, 2, 4);
  ASSERT_EQ(half.w, 2);
  EXPECT_EQ(half.argb[0], 0xffffffffu);
  EXPECT_EQ(pets::art_pixels(a.heart, a.palette, 1, 2, 2).w, 0) << "no columns, no picture";
}

TEST(PetOverlay, EffectsSitOverTheHeadAndFade) {
  const engine::PetArt a = art();
  engine::Overlay o = engine::make_overlay(0);
  engine::add_hearts(o, 1000, 1);
  std::vector<pets::OverlayItem> items = pets::overlay_items(o, 1000, place(), a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, Kind::Art);
  // px = 96 / 64 rounded: 2; the head at 35 + 40 / 2 = 55.
  EXPECT_LT(items[0].y + items[0].pixels.h, 55 + 1);
  EXPECT_EQ(items[0].alpha, 1);
  items = pets::overlay_items(o, 1000 + engine::Life::heart * 0.9, place(), a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_LT(items[0].alpha, 0.5) << "fading at the end of its life";

  // Asleep: "z" marks, texts in the pale blue with the dark outline.
  engine::Overlay sleep = engine::make_overlay(0);
  engine::show_emote(sleep, engine::EmoteKind::Sleep, 0);
  items = pets::overlay_items(sleep, 5000, place(), a);
  ASSERT_FALSE(items.empty());
  for (const pets::OverlayItem& i : items) {
    EXPECT_EQ(i.kind, Kind::Text);
    EXPECT_EQ(i.text, "z");
    EXPECT_EQ(i.colour, 0xc9dcffu);
    EXPECT_GT(i.x, 48) << "right of the middle";
  }

  // A mood bubble: its box, tail and glyph, all at the bubble's opacity.
  engine::Overlay bored = engine::make_overlay(0);
  engine::show_emote(bored, engine::EmoteKind::Bored, 0);
  items = pets::overlay_items(bored, 1000, place(), a);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_TRUE(std::all_of(items.begin(), items.end() - 1, [](auto& i) { return i.kind == Kind::Fill; }));
  EXPECT_EQ(items.back().text, "?");
  for (const auto& i : items) EXPECT_EQ(i.alpha, items[0].alpha);
}

TEST(PetOverlay, TheHatFollowsTheHeadAndTheMirror) {
  const engine::PetArt a = art();
  auto left = pets::hat_item("crown", 40, 60, false, place(), a);
  auto right = pets::hat_item("crown", 40, 60, true, place(), a);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->x, 40 / 2 - 2);
  EXPECT_EQ(right->x, (192 - 40) / 2 - 2);
  EXPECT_EQ(left->y, 35 + 30 - 2) << "its two bottom rows over the head";
  EXPECT_FALSE(pets::hat_item("top hat", 40, 60, false, place(), a)) << "a hat the art lacks";
  EXPECT_EQ(pets::grip_items({80, 4, 12, 12}, 35).size(), 2u * (1 + 4 + 7));
}

}  // namespace
