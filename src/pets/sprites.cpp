/*
 * Turns sprite sheets into prescaled cells and works out which cell a pet draws and where.
 * SpriteStore::cells looks for a finished set, then for a held sheet, and calls the loader only
 * when both are missing; scale_cell then makes each cell the sheet lists. settle and forget decide
 * how long sheets and sets stay. The store's maps have no lock, so calls on one store must not
 * overlap.
 */
#include "pets/sprites.hpp"

#include <algorithm>
#include <cmath>

namespace tumbleden::pets {

namespace {

// Clamped before the cast so the int cannot overflow: 0.3 gives 1, 1e12 gives 65536, and NaN or
// infinity gives 1.
int whole(double v) {
  if (!std::isfinite(v)) return 1;
  return static_cast<int>(std::clamp(std::round(v), 1.0, 65536.0));
}

// The colours must already be multiplied by alpha. Full red at alpha 128 arrives as r = 128 and
// packs to 0x80800000.
std::uint32_t premultiplied(double r, double g, double b, double a) {
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

CellSize cell_size(double cell_w, double cell_h, double k) { return {whole(cell_w * k), whole(cell_h * k)}; }

bool nearest_sampling(bool pixelated, double device_scale) {
  if (pixelated || device_scale >= 3) return true;
  double n = std::round(device_scale);
  // A scale of 2.005 is near enough to 2, while 1.5 is not. The n >= 1 test keeps 0.005 smooth,
  // although it lies within 0.01 of 0.
  return n >= 1 && std::abs(device_scale - n) <= 0.01;
}

const ScaledCell* CellSet::find(std::uint32_t cell) const {
  auto it = cells.find(cell);
  return it == cells.end() ? nullptr : &it->second;
}

ScaledCell scale_cell(const library::RgbaImage& image, std::uint32_t cell, std::uint32_t cell_w, std::uint32_t cell_h,
                      std::uint32_t cols, CellSize size, bool nearest) {
  ScaledCell out{size.w, size.h, std::vector<std::uint32_t>(std::size_t(size.w) * size.h, 0)};
  // Returns a fully clear cell and avoids a modulo by zero. The size is a divisor below, so both
  // sides must be at least 1, as cell_size ensures.
  if (cell_w == 0 || cell_h == 0 || cols == 0) return out;
  // With 4 columns of 32 × 32 cells, cell 6 is column 2, row 1, so it starts at 64, 32.
  const double ox = double(cell % cols) * cell_w, oy = double(cell / cols) * cell_h;
  const double sx = double(cell_w) / size.w, sy = double(cell_h) / size.h;
  // Premultiplied so clear pixels lend no colour to their neighbours.
  auto add = [&](double x, double y, double weight, double acc[4]) {
    // The cell's own far edges are tested as well as the image's, so a neighbouring cell cannot
    // bleed in.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || x >= ox + cell_w || y >= oy + cell_h) return;
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + std::size_t(x)) * 4];
    double a = p[3] * weight;
    acc[0] += p[0] * a / 255;
    acc[1] += p[1] * a / 255;
    acc[2] += p[2] * a / 255;
    acc[3] += a;
  };
  for (int y = 0; y < size.h; ++y) {
    for (int x = 0; x < size.w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      if (nearest) {
        // Samples at the pixel's centre: 2 source pixels drawn over 4 are read as 0, 0, 1, 1.
        add(ox + std::floor((x + 0.5) * sx), oy + std::floor((y + 0.5) * sy), 1, acc);
      } else {
        // The average over the destination pixel's footprint, each source pixel by its share.
        const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
        // Dividing by the area makes the weights add up to 1. For 3 pixels shrunk to 2, the first
        // covers 0 to 1.5 and takes 2/3 of pixel 0 and 1/3 of pixel 1.
        const double area = (x1 - x0) * (y1 - y0);
        for (double yy = std::floor(y0); yy < y1; ++yy) {
          double hy = std::min(y1, yy + 1) - std::max(y0, yy);
          for (double xx = std::floor(x0); xx < x1; ++xx) {
            double wx = std::min(x1, xx + 1) - std::max(x0, xx);
            add(ox + xx, oy + yy, wx * hy / area, acc);
          }
        }
      }
      out.argb[std::size_t(y) * size.w + x] = premultiplied(acc[0], acc[1], acc[2], acc[3]);
    }
  }
  return out;
}

SpriteDraw sprite_draw(double cell, bool mirrored, int margin, double lift, double tilt, CellSize size) {
  double c = std::isfinite(cell) && cell > 0 ? std::floor(cell) : 0;
  // The cap of 1e9 keeps the cast within 32 bits. The lift is rounded to whole pixels: margin 10
  // and lift 3.6 give a top of 6.
  return {static_cast<std::uint32_t>(std::min(c, 1e9)), mirrored, size, margin - std::round(lift), tilt};
}

Result<std::shared_ptr<const CellSet>> SpriteStore::cells(const std::string& key, CellSize size) {
  auto id = std::make_tuple(key, size.w, size.h);
  if (auto it = sets_.find(id); it != sets_.end()) return it->second;
  auto sheet = sheets_.find(key);
  if (sheet == sheets_.end()) {
    auto loaded = load_(key);
    if (!loaded) return make_error(loaded.error());
    ++loads_;
    sheet = sheets_.emplace(key, std::move(loaded.value())).first;
  }
  const SheetPixels& s = sheet->second;
  auto set = std::make_shared<CellSet>();
  set->size = size;
  set->cell_w = s.cell_w;
  set->cell_h = s.cell_h;
  // The scale is judged by width alone; a zero cell width counts as 1 to avoid dividing by zero.
  set->nearest = nearest_sampling(s.pixelated, s.cell_w ? double(size.w) / s.cell_w : 1);
  for (std::uint32_t c : s.cells) set->cells.emplace(c, scale_cell(s.image, c, s.cell_w, s.cell_h, s.cols, size, set->nearest));
  sets_.emplace(id, set);
  return std::shared_ptr<const CellSet>(set);
}

void SpriteStore::settle(const std::string& key) {
  sheets_.erase(key);
  // A count of 1 means only the store holds the set. A new size asked for after this loads the
  // sheet again.
  std::erase_if(sets_, [&](const auto& e) { return std::get<0>(e.first) == key && e.second.use_count() == 1; });
}

void SpriteStore::forget(const std::string& key) {
  sheets_.erase(key);
  // A pet still holding one of these sets keeps it alive through its own pointer.
  std::erase_if(sets_, [&](const auto& e) { return std::get<0>(e.first) == key; });
}

}  // namespace tumbleden::pets
