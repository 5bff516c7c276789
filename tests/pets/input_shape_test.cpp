/*
 * Checks how the parts of a pet window that take input, and its outline, are worked out as lists
 * of rectangles. Mask bits become rectangles in cell pixels, and these are then scaled, mirrored
 * and moved into the window, with a cache that keeps the first step for each list of cells. The
 * outline takes a second path, from the alpha of the drawn pixels. Rectangles are left, top, right
 * and bottom, with the right and bottom edges outside.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pets/input_shape.hpp"

namespace {

namespace pets = tumbleden::pets;
namespace library = tumbleden::library;
using Rects = std::vector<pets::ShapeRect>;

// Masks of 4 × 3 cells from rows of '#' and '.', one picture per cell.
std::shared_ptr<library::HitMasks> masks(std::uint8_t scale, const std::vector<std::vector<std::string>>& cells) {
  auto m = std::make_shared<library::HitMasks>();
  m->scale = scale;
  m->mask_w = 4, m->mask_h = 3;
  m->cell_w = 4 * scale, m->cell_h = 3 * scale;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // 4 × 3 cells are 12 bits, so two bytes hold a frame, lowest bit first. Its index in the list
    // is its cell number.
    library::FrameMask frame{std::uint32_t(i), std::nullopt, std::vector<std::uint8_t>(2, 0)};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        if (cells[i][y][x] == '#') frame.bits[(y * 4 + x) / 8] |= std::uint8_t(1 << ((y * 4 + x) % 8));
    m->frames.push_back(frame);
  }
  return m;
}

TEST(PetInputShape, MaskRectangles) {
  // In the first picture rows 0 and 1 have the same run, 0 to 2, and merge into {0, 0, 2, 2}. Row
  // 2 runs from 0 to 4, so the open rectangle closes there and {0, 2, 4, 3} begins.
  auto m = masks(1, {{"##..", "##..", "####"}, {"..#.", "....", "...."}, {"#.#.", "#.#.", "...."}});
  struct Case {
    const char* name;
    std::vector<std::uint32_t> cells;
    Rects rects;
  } cases[] = {
      {"a run that changes closes", {0}, {{0, 0, 2, 2}, {0, 2, 4, 3}}},
      {"frames are ORed", {0, 1}, {{0, 0, 3, 1}, {0, 1, 2, 2}, {0, 2, 4, 3}}},
      {"two runs in a row", {2}, {{0, 0, 1, 2}, {2, 0, 3, 2}}},
      {"a cell without masks adds nothing", {1, 9}, {{2, 0, 3, 1}}},
      {"nothing set", {9}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pets::mask_rects(*m, c.cells), c.rects) << c.name;

  auto halved = masks(2, {{"##..", "##..", "####"}});
  EXPECT_EQ(pets::mask_rects(*halved, {0}), (Rects{{0, 0, 4, 4}, {0, 4, 8, 6}}));
}

TEST(PetInputShape, RectanglesInTheWindow) {
  const Rects cell = {{0, 0, 2, 2}, {1, 2, 3, 3}};
  // At {8, 6} both axes double: with an offset of 3 the first rectangle becomes {0, 3, 4, 7}, and
  // mirrored its left edge is 8 - 4 = 4. At {6, 3} x grows by 1.5, so 1 to 3 is 1.5 to 4.5 and
  // widens to 1 to 5.
  struct Case {
    const char* name;
    pets::CellSize size;
    bool mirrored;
    double o;
    Rects rects;
  } cases[] = {
      {"as drawn", {4, 3}, false, 0, {{0, 0, 2, 2}, {1, 2, 3, 3}}},
      {"doubled, below a margin", {8, 6}, false, 3, {{0, 3, 4, 7}, {2, 7, 6, 9}}},
      {"mirrored", {8, 6}, true, 0, {{4, 0, 8, 4}, {2, 4, 6, 6}}},
      {"rounded outwards", {6, 3}, false, -0.5, {{0, -1, 3, 2}, {1, 1, 5, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pets::place_rects(cell, 4, 3, c.size, c.mirrored, c.o), c.rects) << c.name;

  // A mask one cell wider than an odd-sized cell stays within it, mirrored or not.
  EXPECT_EQ(pets::place_rects({{2, 0, 4, 3}}, 3, 3, {3, 3}, true, 0), (Rects{{0, 0, 1, 3}}));

  // The grip takes 2 px more on each side: 10 - 2 = 8, 20 + 5 - 2 = 23, 10 + 12 + 2 = 24 and 20 +
  // 5 + 12 + 2 = 39.
  EXPECT_EQ(pets::grip_rect(10, 20, 12, 5), (pets::ShapeRect{8, 23, 24, 39}));
}

TEST(PetInputShape, CacheBuildsOncePerCellList) {
  pets::ShapeCache cache(masks(1, {{"##..", "##..", "####"}, {"..#.", "....", "...."}}));
  const auto* first = cache.rects({0, 1}, {4, 3}, false, 0);
  ASSERT_NE(first, nullptr);
  const auto* bigger = cache.rects({0, 1}, {8, 6}, true, 2);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(*bigger, pets::place_rects(pets::mask_rects(*masks(1, {{"##..", "##..", "####"}, {"..#.", "....", "...."}}), {0, 1}),
                                       4, 3, {8, 6}, true, 2));
  EXPECT_EQ(cache.rects({0, 1}, {4, 3}, false, 0), first);
  // Size, mirroring and offset do not count as a new build; only another list of cells does.
  EXPECT_EQ(cache.built(), 1u);
  cache.rects({0}, {4, 3}, false, 0);
  EXPECT_EQ(cache.built(), 2u);

  pets::ShapeCache none(nullptr);
  EXPECT_EQ(none.rects({0}, {4, 3}, false, 0), nullptr);  // no masks: the whole window takes input
}

// The outline of a drawn cell: every pixel not fully clear, mirrored and moved as drawn.
TEST(PetInputShape, OutlineOfTheDrawnPixels) {
  // 4 × 3: a half-clear pixel counts, a clear one with colour left in it does not.
  pets::ScaledCell cell{4, 3, {0, 0x01000000u, 0xff000000u, 0,  //
                               0, 0xff000000u, 0xff000000u, 0,  //
                               0x00ffffffu, 0, 0, 0}};
  EXPECT_EQ(pets::alpha_rects(cell), (Rects{{1, 0, 3, 2}}));
  EXPECT_EQ(pets::shift_rects(pets::alpha_rects(cell), 4, true, 10, 5), (Rects{{11, 5, 13, 7}}));
  // The outline above is symmetric and looks the same mirrored, so this lopsided pixel shows the
  // turn: 0 to 1 becomes 3 to 4 in a width of 4.
  EXPECT_EQ(pets::shift_rects({{0, 0, 1, 1}}, 4, true, 0, 0), (Rects{{3, 0, 4, 1}}));
  EXPECT_TRUE(pets::alpha_rects(pets::ScaledCell{2, 2, std::vector<std::uint32_t>(4, 0)}).empty());
  // Fewer words than the size says: the missing ones are clear.
  EXPECT_EQ(pets::alpha_rects(pets::ScaledCell{2, 2, {0xff000000u}}), (Rects{{0, 0, 1, 1}}));
}

}  // namespace
