/*
 * Turns a pet's library entry into lookup tables indexed by behaviour row, then answers questions
 * about cells, frame times and drawn bounds from them. The constructor does all the reading and
 * repairs bad values as it goes, so the query methods never touch the JSON again. An animation has
 * one strip of frames, which serves all its rows; a grid maps each behaviour row to a sheet row,
 * with run_rows choosing the two for running. Mirrored bounds are computed once at the end, from
 * the finished rows.
 */
#include "pets/engine/sheet_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tumbleden::pets::engine {
namespace {

constexpr double kMissingDelayMs = 100;
// JavaScript's largest safe integer: an animation's frame count is never taken above it.
constexpr double kMostFrames = 9007199254740991.0;

bool is_num(const json::Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// A missing key, or an object that is not one, yields a shared null, so lookups can be chained
// without checks. Otherwise the reference points into the entry and lives only as long as it does.
const json::Json& member(const json::Json& o, const char* key) {
  static const json::Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

// A cell is at least a pixel and no larger than any image can be.
bool is_cell_size(const json::Json& v) { return is_num(v) && v.get<double>() >= 1 && v.get<double>() <= 1e6; }

// Fractions round down and anything below 1 or not a number becomes 1, so frames - 1 is never
// negative in cell_index.
double frame_count(const json::Json& v, double most) {
  return is_num(v) && v.get<double>() >= 1 ? std::min(std::floor(v.get<double>()), most) : 1;
}

// A row's bounds lie within its cell; a bound that is not a number is the cell's edge.
double within(const json::Json& v, double size, double missing) {
  return is_num(v) ? std::max(0.0, std::min(size, v.get<double>())) : missing;
}

RowInfo row_record(const json::Json& raw, double cell_w, double cell_h, double most_frames) {
  return {frame_count(member(raw, "frames"), most_frames), within(member(raw, "top"), cell_h, 0),
          within(member(raw, "bottom"), cell_h, cell_h), within(member(raw, "left"), cell_w, 0),
          within(member(raw, "right"), cell_w, cell_w)};
}

// Left and right swap roles: in a cell 192 wide, bounds 20 to 150 become 42 to 172. The old right
// must be read before it is overwritten.
RowInfo reflect(RowInfo b, double cell_w) {
  double left = cell_w - b.right;
  b.right = cell_w - b.left;
  b.left = left;
  return b;
}

bool is_side(const json::Json& v) { return v.is_string() && (v == "left" || v == "right"); }

}  // namespace

RunRows run_rows(const json::Json& run_facing, bool flipped) {
  const json::Json& row1 = member(run_facing, "row1");
  const json::Json& row2 = member(run_facing, "row2");
  if (!is_side(row1) || !is_side(row2)) return flipped ? RunRows{2, 1, false, false} : RunRows{1, 2, false, false};
  // Flipping the sheet turns the direction each row is said to face, so the stated side is
  // inverted here and the rest works on what is really drawn.
  auto side = [&](const json::Json& s) { return (s == "right") != flipped; };  // true: faces right
  bool s1 = side(row1);
  bool s2 = side(row2);
  if (s1 != s2) return s1 ? RunRows{1, 2, false, false} : RunRows{2, 1, false, false};
  const json::Json& base = member(run_facing, "base");
  int one = is_num(base) && base.get<double>() == 2 ? 2 : 1;
  // Both rows face the same way, so one of them serves both directions and is mirrored for the
  // other. If both face right, only running left is mirrored.
  return {one, one, !s1, s1};
}

SheetModel::SheetModel(const json::Json& entry, bool flipped) {
  const json::Json& layout = member(entry, "layout");
  const json::Json& rows = member(entry, "rows");
  auto entry_row = [&](int r) -> const json::Json& {
    static const json::Json none;
    return rows.is_array() && static_cast<std::size_t>(r) < rows.size() ? rows[static_cast<std::size_t>(r)] : none;
  };
  const json::Json& kind = member(layout, "kind");
  animated = kind.is_string() && kind == "animation";
  if (animated) {
    version = 1;
    cell_w = is_cell_size(member(layout, "cellW")) ? member(layout, "cellW").get<double>() : kGridCellW;
    cell_h = is_cell_size(member(layout, "cellH")) ? member(layout, "cellH").get<double>() : kGridCellH;
    RowInfo only = row_record(entry_row(0), cell_w, cell_h, kMostFrames);
    row_count_ = 9;
    // Every behaviour row shares the single strip, so callers can ask for any of the nine without
    // knowing that the sheet is an animation.
    for (int i = 0; i < row_count_; ++i) rows_[i] = only;
    has_delays = true;
    const json::Json& d = member(layout, "delays");
    if (d.is_array()) {
      // Delays beyond the frame count are dropped. A list that is too short is not padded;
      // frame_ms answers with the default delay for frames past its end.
      for (std::size_t i = 0; i < d.size() && static_cast<double>(i) < only.frames; ++i) {
        bool positive = is_num(d[i]) && d[i].get<double>() > 0;
        delays.push_back(positive ? d[i].get<double>() : kMissingDelayMs);
      }
    }
    const json::Json& f = member(layout, "faces");
    faces = f.is_string() && f == "left" ? -1 : 1;
    const json::Json& p = member(layout, "pixelated");
    pixelated = p.is_boolean() && p.get<bool>();
    const json::Json& c = member(layout, "cols");
    cols = is_num(c) && c.get<double>() >= 1 ? std::floor(c.get<double>()) : only.frames;
  } else {
    const json::Json& v = member(entry, "version");
    version = is_num(v) && v.get<double>() == 2 ? 2 : 1;
    row_count_ = version == 2 ? 11 : 9;
    auto present = [&](int r) { return r < row_count_ && entry_row(r).is_object(); };
    RunRows run = run_rows(member(entry, "runFacing"), flipped);
    for (int i = 0; i < row_count_; ++i) {
      // Only the two run rows can be remapped. A row the entry lacks falls back to sheet row 0,
      // and its bounds are read from there too, so cell and bounds stay in step.
      int r = i == kRunRight ? run.right : i == kRunLeft ? run.left : i;
      sheet_rows_[i] = present(r) ? r : 0;
      mirrors_[i] = (i == kRunRight && run.mirror_right) || (i == kRunLeft && run.mirror_left);
      // More frames than the grid has columns would show the next sheet row's cells.
      rows_[i] = row_record(entry_row(sheet_rows_[i]), cell_w, cell_h, kGridCols);
    }
  }
  for (int i = 0; i < row_count_; ++i) reflected_[i] = reflect(rows_[i], cell_w);
  // Relates the cell's height to the grid's: a cell 104 high gives 2, a grid cell gives 1.
  unit = kGridCellH / cell_h;
  max_top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < row_count_; ++i) max_top = std::max(max_top, rows_[i].top);
}

double SheetModel::frame_ms(int i, double frame) const {
  if (has_delays) {
    return frame >= 0 && frame < static_cast<double>(delays.size()) ? delays[static_cast<std::size_t>(frame)]
                                                                    : kMissingDelayMs;
  }
  return i >= 0 && i < kRowCount ? kRowMs[i] : kRowMs[0];
}

double SheetModel::cell_index(int i, double frame) const {
  // The frame is held within the row, so a frame left over from a longer row shows the last cell
  // here. On the grid, row 3 and frame 2 give cell 3 * 8 + 2 = 26.
  double f = std::max(0.0, std::min(frame, frames(i) - 1));
  if (animated) return f;
  int r = i >= 0 && i < row_count_ ? sheet_rows_[i] : 0;
  return r * kGridCols + f;
}

const RowInfo& SheetModel::bounds(int i, bool flipped) const {
  const auto& list = flipped ? reflected_ : rows_;
  return i >= 0 && i < row_count_ ? list[i] : list[0];
}

Extents SheetModel::extents(int i, bool flipped, double k) const {
  const RowInfo& b = bounds(i, flipped);
  double half = cell_w / 2;
  // Horizontal reach is measured from the cell's middle, so the left value is usually negative: a
  // left bound of 20 in a cell 192 wide gives -76 at scale 1.
  return {(b.left - half) * k, (b.right - half) * k, (b.bottom - b.top) * k};
}

RunExtents SheetModel::run_extents(double k) const {
  const RowInfo& b = bounds(kRunRight, false);
  double left = b.left;
  double right = b.right;
  // An animation uses the same strip for both directions, so its reach must cover the plain and
  // the mirrored bounds together.
  if (animated) {
    const RowInfo& m = bounds(kRunRight, true);
    left = std::min(left, m.left);
    right = std::max(right, m.right);
  }
  double half = cell_w / 2;
  return {(left - half) * k, (right - half) * k};
}

}  // namespace tumbleden::pets::engine
