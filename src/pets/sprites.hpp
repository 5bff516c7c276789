#pragma once
// What a native pet window draws, without a display: the sheet cell a shown record needs, the
// cell's size at the pet's scale, and a store of prescaled cells, ready for a cairo ARGB32 surface.
// A sheet is decoded once per pet key and kept only until the key's size settles (a resize makes a
// set per step); each (pet key, size) keeps one set of prescaled cells, shared by every pet of that
// key at that size.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/result.hpp"
#include "library/image.hpp"

namespace tumbleden::pets {

// A cell's size on screen: w = max(1, round(cellW × k)), h likewise.
struct CellSize {
  int w = 1, h = 1;
  bool operator==(const CellSize&) const = default;
  auto operator<=>(const CellSize&) const = default;
};
CellSize cell_size(double cell_w, double cell_h, double k);

// Pixel art stays crisp: nearest-neighbour when the sheet says so, when the device scale is within
// 0.01 of a whole number of at least 1, or when it is at least 3; otherwise smooth.
bool nearest_sampling(bool pixelated, double device_scale);

// A pet's sheet as the store needs it.
struct SheetPixels {
  library::RgbaImage image;
  std::uint32_t cell_w = 0, cell_h = 0, cols = 1;
  std::vector<std::uint32_t> cells;  // the cells the pet shows
  bool pixelated = false;
};

// One prescaled cell: premultiplied ARGB in native-endian 32-bit words, stride w × 4 (cairo's
// ARGB32 layout), so a window wraps it without a copy.
struct ScaledCell {
  int w = 0, h = 0;
  std::vector<std::uint32_t> argb;
};

struct CellSet {
  CellSize size;
  std::uint32_t cell_w = 0, cell_h = 0;
  bool nearest = false;
  std::map<std::uint32_t, ScaledCell> cells;
  // None for a cell the sheet does not show.
  const ScaledCell* find(std::uint32_t cell) const;
};

// The source cell of a sheet scaled to size (nearest or area-averaged); cells outside the image
// read as clear.
ScaledCell scale_cell(const library::RgbaImage& image, std::uint32_t cell, std::uint32_t cell_w, std::uint32_t cell_h,
                      std::uint32_t cols, CellSize size, bool nearest);

// Which cell, mirrored or not, at what size and how far below the window top (margin − lift).
struct SpriteDraw {
  std::uint32_t cell = 0;
  bool mirrored = false;
  CellSize size;
  double top = 0;
  double tilt = 0;
  bool operator==(const SpriteDraw&) const = default;
};
SpriteDraw sprite_draw(double cell, bool mirrored, int margin, double lift, double tilt, CellSize size);

class SpriteStore {
 public:
  using Load = std::function<Result<SheetPixels>(const std::string& key)>;
  explicit SpriteStore(Load load) : load_(std::move(load)) {}

  // The key's cells at size; the sheet is loaded when it is not held. An error is the loader's
  // and is not kept: the next call tries again.
  Result<std::shared_ptr<const CellSet>> cells(const std::string& key, CellSize size);
  // The key's size settled: drop its decoded sheet and the sets of that key no pet holds.
  void settle(const std::string& key);
  // The pet's sheet changed or its last pet went: drop all of the key.
  void forget(const std::string& key);

  std::size_t sets() const { return sets_.size(); }
  std::size_t loads() const { return loads_; }
  bool holds_sheet(const std::string& key) const { return sheets_.contains(key); }

 private:
  Load load_;
  std::map<std::string, SheetPixels> sheets_;
  std::map<std::tuple<std::string, int, int>, std::shared_ptr<const CellSet>> sets_;
  std::size_t loads_ = 0;
};

}  // namespace tumbleden::pets
