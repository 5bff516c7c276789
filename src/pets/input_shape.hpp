#pragma once
// Which rectangles of a pet window take clicks while the pointer is not on the pet: the union of
// the masks of every frame of the row shown (so a walking pet does not flicker between frames),
// scaled and placed in the window, and the grip. Without a display: the window layer applies them.
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "library/masks.hpp"
#include "pets/sprites.hpp"

namespace tumbleden::pets {

// [x0, x1) × [y0, y1) in cell pixels, or in window pixels once placed.
struct ShapeRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const ShapeRect&) const = default;
};

// The masks of the listed cells ORed together, as rectangles: each row's maximal runs either
// continue the rectangle that had exactly that run on the row above or open a new one. Cells the
// masks lack add nothing.
std::vector<ShapeRect> mask_rects(const library::HitMasks& masks, const std::vector<std::uint32_t>& cells);

// The pixels of a drawn cell that are not fully clear, as rectangles of the cell: the window's
// outline where no compositor blends its alpha.
std::vector<ShapeRect> alpha_rects(const ScaledCell& cell);
// Rectangles mirrored within a width when asked, then moved by (dx, dy).
std::vector<ShapeRect> shift_rects(std::vector<ShapeRect> rects, int width, bool mirrored, int dx, int dy);

// Cell-pixel rectangles in a window: scaled to size (outwards), mirrored about the cell's width when
// the pet is drawn mirrored, moved down by o = margin − lift.
std::vector<ShapeRect> place_rects(const std::vector<ShapeRect>& rects, std::uint32_t cell_w, std::uint32_t cell_h,
                                   CellSize size, bool mirrored, double o);

// The grip square grown by 2 on every side and moved down by the margin; x, y and side in window
// pixels of the sprite area.
ShapeRect grip_rect(double x, double y, double side, int margin);

// Rectangles of one pet's masks, made once per list of cells and once per placement.
class ShapeCache {
 public:
  explicit ShapeCache(std::shared_ptr<const library::HitMasks> masks) : masks_(std::move(masks)) {}
  // None without masks: then the whole window takes input.
  const std::vector<ShapeRect>* rects(const std::vector<std::uint32_t>& cells, CellSize size, bool mirrored, double o);
  std::size_t built() const { return built_; }

 private:
  std::shared_ptr<const library::HitMasks> masks_;
  std::map<std::vector<std::uint32_t>, std::vector<ShapeRect>> cell_rects_;
  std::map<std::tuple<std::vector<std::uint32_t>, int, int, bool, double>, std::vector<ShapeRect>> placed_;
  std::size_t built_ = 0;
};

}  // namespace tumbleden::pets
