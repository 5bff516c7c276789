/*
 * Decides the facing of two sheet rows from the alpha of their cells. The cells are reduced to
 * half-size masks, which are then used twice: comparing the rows straight and mirrored tells
 * whether they face the same way or opposite ways, and the lean of the figures tells which way
 * that is. The comparison has to come first, because it settles whether the two rows' leans are
 * subtracted or added.
 */
#include "library/facing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace tumbleden::library {
namespace {

constexpr std::size_t kW = kHalfMaskWidth, kH = kHalfMaskHeight;

// A half-size mask as bits, each 96-cell row in two words; mirrored rows hold column x at 95 - x.
struct PackedMask {
  // A row of 96 cells fills its first word and the low 32 bits of its second; the other 32 bits
  // stay zero, so they add nothing to the bit counts.
  std::array<std::uint64_t, kH * 2> words{};
};

PackedMask pack(const HalfMask& m, bool mirrored) {
  PackedMask p;
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x)
      if (m[y * kW + x]) {
        const std::size_t at = mirrored ? kW - 1 - x : x;
        // Column 70 goes to bit 6 of the row's second word; mirrored it becomes column 25, bit 25
        // of the first word.
        p.words[y * 2 + at / 64] |= std::uint64_t{1} << (at % 64);
      }
  return p;
}

// Intersection over union of the set cells; 0 when both are empty.
double similarity(const PackedMask& a, const PackedMask& b) {
  std::size_t both = 0, either = 0;
  for (std::size_t i = 0; i < a.words.size(); ++i) {
    both += static_cast<std::size_t>(std::popcount(a.words[i] & b.words[i]));
    either += static_cast<std::size_t>(std::popcount(a.words[i] | b.words[i]));
  }
  return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
}

bool row_has_pixel(const HalfMask& m, std::size_t y) {
  return std::any_of(m.begin() + static_cast<std::ptrdiff_t>(y * kW),
                     m.begin() + static_cast<std::ptrdiff_t>((y + 1) * kW), [](std::uint8_t v) { return v != 0; });
}

// Mean column of the set cells in rows from..to (inclusive); none without any.
std::optional<double> mean_column(const HalfMask& m, std::size_t from, std::size_t to) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t y = from; y <= to && y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x)
      if (m[y * kW + x]) {
        sum += static_cast<double>(x);
        ++count;
      }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

std::optional<double> frame_lean(const HalfMask& m) {
  std::optional<std::size_t> first, last;
  for (std::size_t y = 0; y < kH; ++y)
    if (row_has_pixel(m, y)) {
      if (!first) first = y;
      last = y;
    }
  if (!first) return std::nullopt;
  // The bands are fractions of the figure's own height, so its size and place in the cell do not
  // matter. With set rows 2 to 102, the top band is rows 2 to 32 and the middle band rows 47 to
  // 72.
  const double f = static_cast<double>(*first), e = static_cast<double>(*last - *first);
  const auto top_end = std::min<std::size_t>(static_cast<std::size_t>(std::floor(f + 0.3 * e)), kH - 1);
  const auto mid_start = static_cast<std::size_t>(std::floor(f + 0.45 * e));
  const auto mid_end = std::min<std::size_t>(static_cast<std::size_t>(std::floor(f + 0.7 * e)), kH - 1);
  std::optional<double> top = mean_column(m, *first, top_end), middle = mean_column(m, mid_start, mid_end);
  // The first row has a set cell, but a figure with a gap can leave the middle band empty; such a
  // frame gives no lean.
  if (!top || !middle) return std::nullopt;
  // Positive when the top lies to the right of the middle.
  return *top - *middle;
}

double mean_or_zero(const std::vector<double>& v) {
  if (v.empty()) return 0;
  double sum = 0;
  for (double d : v) sum += d;
  return sum / static_cast<double>(v.size());
}

}  // namespace

std::vector<HalfMask> half_size_masks(const RgbaImage& image, std::uint32_t row, std::uint32_t n) {
  std::vector<HalfMask> out;
  out.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    HalfMask m(kW * kH, 0);
    const std::uint64_t ox = std::uint64_t{k} * kZarvoCellWidth, oy = std::uint64_t{row} * kZarvoCellHeight;
    // A cell that hangs over the image's edge is read as far as the image goes, and the rest of
    // its mask stays 0.
    const std::uint64_t x_end = ox >= image.width ? 0 : std::min<std::uint64_t>(kZarvoCellWidth, image.width - ox);
    const std::uint64_t y_end = oy >= image.height ? 0 : std::min<std::uint64_t>(kZarvoCellHeight, image.height - oy);
    for (std::uint64_t y = 0; y < y_end; ++y) {
      const std::uint8_t* px = &image.pixels[((oy + y) * image.width + ox) * 4 + 3];
      // One pixel above the threshold in a 2 × 2 block is enough to set the mask cell, so thin
      // lines survive the halving.
      for (std::uint64_t x = 0; x < x_end; ++x)
        if (px[x * 4] > 32) m[(y / 2) * kW + x / 2] = 1;
    }
    out.push_back(std::move(m));
  }
  return out;
}

double mirror_similarity(const std::vector<HalfMask>& a, const std::vector<HalfMask>& b, bool mirrored) {
  std::vector<PackedMask> packed_b;
  packed_b.reserve(b.size());
  for (const HalfMask& m : b) packed_b.push_back(pack(m, mirrored));
  double sum = 0;
  for (const HalfMask& m : a) {
    const PackedMask packed = pack(m, false);
    double best = 0;
    for (const PackedMask& other : packed_b) best = std::max(best, similarity(packed, other));
    sum += best;
  }
  return sum;
}

std::vector<double> frame_leans(const std::vector<HalfMask>& masks) {
  std::vector<double> leans;
  // Frames without a lean are left out rather than counted as 0, which would pull the mean towards
  // "too small to tell".
  for (const HalfMask& m : masks)
    if (std::optional<double> lean = frame_lean(m)) leans.push_back(*lean);
  return leans;
}

std::optional<RunFacing> detect_run_facing(const RgbaImage& image, const std::vector<RowInfo>& rows) {
  const std::uint32_t c1 = rows.size() > 1 ? std::min<std::uint32_t>(rows[1].frames, 8) : 0;
  const std::uint32_t c2 = rows.size() > 2 ? std::min<std::uint32_t>(rows[2].frames, 8) : 0;
  const std::vector<HalfMask> a = half_size_masks(image, 1, c1), b = half_size_masks(image, 2, c2);
  // Also guards what follows: past this point rows 1 and 2 exist and c1 is not zero.
  if (a.empty() || b.empty()) return std::nullopt;
  const double flipped = mirror_similarity(a, b, true), straight = mirror_similarity(a, b, false);
  const double l1 = mean_or_zero(frame_leans(a)), l2 = mean_or_zero(frame_leans(b));
  auto width = [](const RowInfo& r) { return static_cast<double>(r.right) - static_cast<double>(r.left); };
  const double half = std::max(width(rows[1]), width(rows[2])) * 0.5;
  // Leans are in half-size columns and `half` in sheet pixels: the threshold is on that ratio.
  auto too_small = [&](double d) { return !(half > 0) || std::abs(d) / half < 0.01; };
  // Opposite facings make the rows mirror images, so their leans have opposite signs and half the
  // difference is the average lean as seen in row 1. Leans of 3 and -2 give 2.5, so row 1 faces
  // right. A tie counts as mirrored.
  if (flipped / c1 >= straight / c1) {
    const double d = (l1 - l2) * 0.5;
    if (too_small(d)) return std::nullopt;
    return fixed_run_facing(d > 0 ? Facing::Right : Facing::Left);
  }
  const double d = (l1 + l2) * 0.5;
  if (too_small(d)) return std::nullopt;
  const Facing both = d > 0 ? Facing::Right : Facing::Left;
  // Both rows face the same way; the last value is the row, 1 or 2, whose lean is larger in size,
  // with row 1 taken on a tie.
  return RunFacing{both, both, static_cast<std::uint8_t>(std::abs(l1) < std::abs(l2) ? 2 : 1)};
}

}  // namespace tumbleden::library
