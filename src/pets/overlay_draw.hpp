#pragma once
// What a drawn pet shows above and around its sprite, as pictures placed in its window: the food
// being eaten, the bubble, the sleep marks, the coin burst, the gold and cheer texts, the hearts,
// the hat on the head and the resize grip. Pictures of the art are made here, pixel for pixel;
// texts are the window layer's to draw. Without a display: the host turns the items into layers.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pets/engine/art.hpp"
#include "pets/engine/effects.hpp"
#include "pets/engine/lanes.hpp"

namespace tumbleden::pets {

// Premultiplied ARGB, rows of w words.
struct Pixels {
  int w = 0, h = 0;
  std::vector<std::uint32_t> argb;
};

// The art picture with each of its pixels a square of p window pixels snapped to whole pixels;
// columns [from, to) only (to < 0: all of them).
Pixels art_pixels(const engine::Picture& picture, const std::map<char, std::uint32_t>& palette, double p, int from = 0,
                  int to = -1);

// The window's sprite area in window pixels: its width, the margin above it and the drawn row.
struct OverlayPlace {
  double cw = 0, margin = 0, sh = 0;  // width, margin, height of the cell area
  double cell_w = 1, cell_h = 1;      // the sheet's cell in sheet pixels
  double row_top = 0, row_bottom = 0; // the drawn row's bounds in sheet pixels
  int facing = 1;
  double lift = 0;
};

struct OverlayItem {
  enum class Kind { Art, Text, Fill };
  Kind kind = Kind::Art;
  std::string key;  // the same key, the same pixels (Art and Text)
  Pixels pixels;    // Art only
  // Text: centred on x with its bottom at y; Fill: a w × h box at (x, y).
  std::string text;
  double font_px = 0, outline_px = 0;
  std::uint32_t colour = 0, outline = 0;  // 0xRRGGBB
  double x = 0, y = 0, w = 0, h = 0;
  double alpha = 1;
};

// The effects in drawing order at time now (ms).
std::vector<OverlayItem> overlay_items(const engine::Overlay& o, double now, const OverlayPlace& at,
                                       const engine::PetArt& art);
// The hat over the head point (sheet pixels of the cell, as the masks keep it), mirrored with the
// sprite; none for a hat the art lacks.
std::optional<OverlayItem> hat_item(const std::string& hat, double head_x, double head_y, bool mirrored,
                                    const OverlayPlace& at, const engine::PetArt& art);
// The resize grip's three steps at the square's place (window pixels of the sprite area).
std::vector<OverlayItem> grip_items(const engine::Rect& grip, double margin);

}  // namespace tumbleden::pets
