/*
 * Turns sets of pixels, taken from hit masks or from a picture's alpha, into short lists of
 * rectangles. Both sources fill a row-major grid of flags that one scan merges into rectangles;
 * these can then be mirrored, moved or scaled into window pixels. ShapeCache keeps the merged
 * lists per list of cells and the placed lists per size, mirroring and offset, so a repeated
 * request costs only a lookup.
 */
#include "pets/input_shape.hpp"

#include <algorithm>
#include <cmath>

namespace tumbleden::pets {

namespace {

// Each row's maximal runs of set cells either continue the rectangle that had exactly that run on
// the row above or open a new one; top to bottom, then left to right.
std::vector<ShapeRect> runs_to_rects(const std::vector<std::uint8_t>& on, std::uint32_t w, std::uint32_t h) {
  std::vector<ShapeRect> done;
  std::vector<ShapeRect> open;  // y1 = the row that ended them so far
  // The extra turn at y == h reads no cells; it only moves the rectangles still open into done.
  // For w = 3 and the rows 110, 110, 011, the first two rows make {0, 0, 2, 2} and the third {1,
  // 2, 3, 3}.
  for (std::uint32_t y = 0; y <= h; ++y) {
    std::vector<ShapeRect> next;
    for (std::uint32_t x = 0; y < h && x < w;) {
      if (!on[std::size_t(y) * w + x]) {
        ++x;
        continue;
      }
      std::uint32_t x0 = x;
      while (x < w && on[std::size_t(y) * w + x]) ++x;
      auto same = std::find_if(open.begin(), open.end(), [&](const ShapeRect& r) { return r.x0 == int(x0) && r.x1 == int(x); });
      if (same != open.end()) {
        next.push_back({same->x0, same->y0, same->x1, int(y) + 1});
        open.erase(same);
      } else {
        next.push_back({int(x0), int(y), int(x), int(y) + 1});
      }
    }
    for (const auto& r : open) done.push_back(r);
    open = std::move(next);
  }
  // Rectangles reach done in the order they end, so the top-to-bottom order needs a sort.
  std::sort(done.begin(), done.end(), [](const ShapeRect& a, const ShapeRect& b) {
    return std::tie(a.y0, a.x0) < std::tie(b.y0, b.x0);
  });
  return done;
}

}  // namespace

std::vector<ShapeRect> mask_rects(const library::HitMasks& masks, const std::vector<std::uint32_t>& cells) {
  const std::uint32_t w = masks.mask_w, h = masks.mask_h;
  std::vector<std::uint8_t> on(std::size_t(w) * h, 0);
  for (const auto& frame : masks.frames) {
    if (std::find(cells.begin(), cells.end(), frame.cell) == cells.end()) continue;
    // Bit k, lowest first in each byte, is mask pixel (k % w, k / w); pixels past the end of bits
    // stay clear.
    for (std::size_t k = 0; k < on.size() && k / 8 < frame.bits.size(); ++k)
      if (frame.bits[k / 8] >> (k % 8) & 1) on[k] = 1;
  }
  // One mask pixel covers d × d cell pixels; a scale of 0 counts as 1.
  const int d = std::max<int>(1, masks.scale);
  std::vector<ShapeRect> done = runs_to_rects(on, w, h);
  for (auto& r : done) r = {r.x0 * d, r.y0 * d, r.x1 * d, r.y1 * d};
  return done;
}

std::vector<ShapeRect> alpha_rects(const ScaledCell& cell) {
  const std::uint32_t w = std::max(cell.w, 0), h = std::max(cell.h, 0);
  std::vector<std::uint8_t> on(std::size_t(w) * h, 0);
  for (std::size_t k = 0; k < on.size() && k < cell.argb.size(); ++k) on[k] = (cell.argb[k] >> 24) != 0;
  return runs_to_rects(on, w, h);
}

std::vector<ShapeRect> shift_rects(std::vector<ShapeRect> rects, int width, bool mirrored, int dx, int dy) {
  for (auto& r : rects) {
    // The edges swap so that x0 stays the left one: in a width of 10, [2, 5) becomes [5, 8).
    if (mirrored) r = {width - r.x1, r.y0, width - r.x0, r.y1};
    r = {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
  }
  return rects;
}

std::vector<ShapeRect> place_rects(const std::vector<ShapeRect>& rects, std::uint32_t cell_w, std::uint32_t cell_h,
                                   CellSize size, bool mirrored, double o) {
  std::vector<ShapeRect> out;
  if (cell_w == 0 || cell_h == 0) return out;
  const double fx = double(size.w) / cell_w, fy = double(size.h) / cell_h;
  out.reserve(rects.size());
  for (const auto& r : rects) {
    // Mask rectangles may run past the cell when its size is not a multiple of the down-scale.
    double x0 = std::min<double>(r.x0, cell_w), x1 = std::min<double>(r.x1, cell_w);
    double y0 = std::min<double>(r.y0, cell_h), y1 = std::min<double>(r.y1, cell_h);
    // Mirrored after the clamp, as an edge past the cell would otherwise come out negative.
    if (mirrored) std::tie(x0, x1) = std::pair{cell_w - x1, cell_w - x0};
    // Rounded outwards: at a scale of 1.5, [3, 5) covers 4.5 to 7.5 and becomes [4, 8).
    out.push_back({int(std::floor(x0 * fx)), int(std::floor(y0 * fy + o)), int(std::ceil(x1 * fx)),
                   int(std::ceil(y1 * fy + o))});
  }
  return out;
}

ShapeRect grip_rect(double x, double y, double side, int margin) {
  return {int(std::floor(x - 2)), int(std::floor(y - 2 + margin)), int(std::ceil(x + side + 2)),
          int(std::ceil(y + side + 2 + margin))};
}

// The pointer leads into placed_ and holds until a later miss finds 32 placements and clears them,
// so use it before asking again.
const std::vector<ShapeRect>* ShapeCache::rects(const std::vector<std::uint32_t>& cells, CellSize size, bool mirrored,
                                                double o) {
  if (!masks_) return nullptr;
  auto key = std::make_tuple(cells, size.w, size.h, mirrored, o);
  if (auto it = placed_.find(key); it != placed_.end()) return &it->second;
  auto base = cell_rects_.find(cells);
  if (base == cell_rects_.end()) {
    base = cell_rects_.emplace(cells, mask_rects(*masks_, cells)).first;
    ++built_;
  }
  // A lift changes every tick while the pet jumps: keep only the latest few placements.
  if (placed_.size() >= 32) placed_.clear();
  return &placed_.emplace(key, place_rects(base->second, masks_->cell_w, masks_->cell_h, size, mirrored, o)).first->second;
}

}  // namespace tumbleden::pets
