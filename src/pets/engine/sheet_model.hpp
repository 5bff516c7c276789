#pragma once
// The sheet as the behaviour sees it: which sheet cell shows which behaviour row and frame, how long
// a frame lasts, and each row's drawn bounds. Built from the pet's library entry; everything an entry
// can get wrong (missing rows, counts of 0, delays that are not numbers) reads as a usable value, so
// the behaviour never divides by it.
#include <array>
#include <cstdint>
#include <vector>

#include "core/json.hpp"

namespace tumbleden::pets::engine {

// Behaviour rows; on the grid each is the sheet row of the same number (run rows aside).
enum Row : int {
  kIdle = 0,
  kRunRight,
  kRunLeft,
  kWave,
  kJump,
  kRest,
  kWaiting,
  kThink,
  kReview,
  kLookA,
  kLookB,
};
inline constexpr int kRowCount = 11;
// Frame time of each behaviour row when the sheet gives no per-frame delays.
inline constexpr std::array<double, kRowCount> kRowMs = {180, 120, 120, 150, 110, 190, 170, 160, 200, 150, 150};

inline constexpr double kGridCellW = 192;
inline constexpr double kGridCellH = 208;
inline constexpr int kGridCols = 8;

// A row's frame count (at least 1) and bounds within its cell, in cell pixels.
struct RowInfo {
  double frames = 1;
  double top = 0, bottom = 0, left = 0, right = 0;
};

// Drawn bounds relative to the anchor (the cell's bottom centre at the row's feet) at a scale.
struct Extents {
  double left = 0, right = 0, height = 0;
};
struct RunExtents {
  double ext_l = 0, ext_r = 0;
};

// Which sheet rows serve running right and left, and which is drawn mirrored.
struct RunRows {
  int right = 1, left = 2;
  bool mirror_right = false, mirror_left = false;
};
RunRows run_rows(const json::Json& run_facing, bool flipped);

class SheetModel {
 public:
  explicit SheetModel(const json::Json& entry, bool flipped = false);

  bool animated = false;
  int version = 1;
  double cell_w = kGridCellW, cell_h = kGridCellH;
  double unit = 1;
  double max_top = 0;
  // Per-frame delays of an animation (has_delays), else the rows' frame times.
  bool has_delays = false;
  std::vector<double> delays;
  int faces = 1;
  bool pixelated = false;
  double cols = kGridCols;

  const RowInfo& row(int i) const { return i >= 0 && i < row_count_ ? rows_[i] : rows_[0]; }
  double frames(int i) const { return row(i).frames; }
  double frame_ms(int i, double frame) const;
  bool mirrored(int i) const { return !animated && i >= 0 && i < row_count_ && mirrors_[i]; }
  // Whether the behaviour row is drawn mirrored for a pet facing dir.
  bool flipped_for(int i, int dir) const { return animated ? dir != faces : mirrored(i); }
  double cell_index(int i, double frame) const;
  Extents extents(int i, bool flipped, double k) const;
  // The running pet's widest reach: the runRight row as it is and, for an animation, mirrored too.
  RunExtents run_extents(double k) const;

 private:
  const RowInfo& bounds(int i, bool flipped) const;

  int row_count_ = 9;
  std::array<RowInfo, kRowCount> rows_{};
  std::array<RowInfo, kRowCount> reflected_{};
  std::array<int, kRowCount> sheet_rows_{};
  std::array<bool, kRowCount> mirrors_{};
};

}  // namespace tumbleden::pets::engine
