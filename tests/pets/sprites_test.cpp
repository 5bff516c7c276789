#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pets/sprites.hpp"

namespace {

namespace pets = tumbleden::pets;
using tumbleden::library::RgbaImage;

void put(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
         std::uint8_t a) {
  std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

TEST(PetSprites, SamplingAndSize) {
  struct Case {
    bool pixelated;
    double scale;
    bool nearest;
  } cases[] = {{false, 1.0, true},  {false, 2.005, true}, {false, 0.995, true}, {false, 0.5, false},
               {false, 1.5, false}, {false, 0.98, false}, {false, 3.3, true},   {true, 0.5, true}};
  for (const auto& c : cases) EXPECT_EQ(pets::nearest_sampling(c.pixelated, c.scale), c.nearest) << c.scale;

  EXPECT_EQ(pets::cell_size(192, 208, 0.5), (pets::CellSize{96, 104}));
  EXPECT_EQ(pets::cell_size(192, 208, 0.25), (pets::CellSize{48, 52}));
  EXPECT_EQ(pets::cell_size(192, 208, 0.001), (pets::CellSize{1, 1}));
  EXPECT_EQ(pets::cell_size(192, 208, std::numeric_limits<double>::quiet_NaN()), (pets::CellSize{1, 1}));
}

// Two 2 × 2 cells side by side.
RgbaImage two_cells() {
  RgbaImage image(4, 2);
  put(image, 0, 0, 255, 0, 0, 255);  // cell 0: one red pixel, three clear ones that carry green
  put(image, 1, 0, 0, 255, 0, 0);
  put(image, 0, 1, 0, 255, 0, 0);
  put(image, 1, 1, 0, 255, 0, 0);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 2; x < 4; ++x) put(image, x, y, 0, 0, 200, 128);  // cell 1: half-clear blue
  put(image, 3, 1, 255, 255, 255, 255);
  return image;
}

TEST(PetSprites, CellsScaleIntoPremultipliedArgb) {
  auto image = two_cells();
  auto big = pets::scale_cell(image, 1, 2, 2, 2, {4, 4}, true);
  ASSERT_EQ(big.argb.size(), 16u);
  EXPECT_EQ(big.argb[0], argb(128, 0, 0, 100));       // premultiplied
  EXPECT_EQ(big.argb[15], argb(255, 255, 255, 255));  // the cell's own corner, not cell 0's
  EXPECT_EQ(big.argb[1 * 4 + 1], big.argb[0]);        // nearest: each source pixel 2 × 2

  // Smooth: the clear pixels lend the average no colour.
  auto small = pets::scale_cell(image, 0, 2, 2, 2, {1, 1}, false);
  EXPECT_EQ(small.argb[0], argb(64, 64, 0, 0));

  // A cell past the image's end reads as clear.
  auto gone = pets::scale_cell(image, 7, 2, 2, 2, {2, 2}, true);
  for (auto p : gone.argb) EXPECT_EQ(p, 0u);
}

TEST(PetSprites, DrawPlacesTheCellShown) {
  auto draw = pets::sprite_draw(9.7, true, 20, 3.4, 0.1, {96, 104});
  EXPECT_EQ(draw.cell, 9u);
  EXPECT_TRUE(draw.mirrored);
  EXPECT_EQ(draw.top, 17);
  EXPECT_EQ(pets::sprite_draw(std::numeric_limits<double>::quiet_NaN(), false, 0, 0, 0, {1, 1}).cell, 0u);
}

struct PetSpriteStore : ::testing::Test {
  int calls = 0;
  bool fail = false;
  pets::SpriteStore store{[this](const std::string&) -> tumbleden::Result<pets::SheetPixels> {
    ++calls;
    if (fail) return tumbleden::make_error("no sheet");
    return pets::SheetPixels{two_cells(), 2, 2, 2, {0, 1}, false};
  }};
};

TEST_F(PetSpriteStore, DecodesOncePerKeyAndKeepsOneSetPerSize) {
  auto a = store.cells("cat", {2, 2});
  auto b = store.cells("cat", {2, 2});
  auto c = store.cells("cat", {1, 1});
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->get(), b->get());  // two pets of one key at one size share the cells
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE((*a)->nearest);
  EXPECT_FALSE((*c)->nearest);
  EXPECT_NE((*a)->find(1), nullptr);
  EXPECT_EQ((*a)->find(5), nullptr);

  // Settling drops the decoded sheet and the sets no pet holds.
  c = tumbleden::make_error("dropped");
  b = tumbleden::make_error("dropped");
  store.settle("cat");
  EXPECT_FALSE(store.holds_sheet("cat"));
  EXPECT_EQ(store.sets(), 1u);
  ASSERT_TRUE(store.cells("cat", {2, 2}));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(store.cells("cat", {3, 3}));  // a new size after settling decodes again
  EXPECT_EQ(calls, 2);

  store.forget("cat");
  EXPECT_EQ(store.sets(), 0u);
  EXPECT_NE(a->get()->find(0), nullptr);  // a pet still drawing keeps its cells
}

TEST_F(PetSpriteStore, AFailedLoadIsNotKept) {
  fail = true;
  auto first = store.cells("cat", {2, 2});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "no sheet");
  fail = false;
  EXPECT_TRUE(store.cells("cat", {2, 2}));
  EXPECT_EQ(calls, 2);
}

}  // namespace
