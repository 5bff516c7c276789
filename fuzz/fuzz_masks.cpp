// masks.bin's reader: never a crash, sizes computed without overflow, and what it accepts writes
// back to a file that reads the same. The bytes also serve as a sheet to build masks from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/masks.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

namespace {

bool same(const HitMasks& a, const HitMasks& b) {
  if (a.sheet_hash != b.sheet_hash || a.scale != b.scale || a.cell_w != b.cell_w || a.cell_h != b.cell_h ||
      a.mask_w != b.mask_w || a.mask_h != b.mask_h || a.frames.size() != b.frames.size())
    return false;
  for (std::size_t i = 0; i < a.frames.size(); ++i)
    if (a.frames[i].cell != b.frames[i].cell || a.frames[i].bits != b.frames[i].bits ||
        a.frames[i].head.has_value() != b.frames[i].head.has_value())
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (std::optional<HitMasks> m = parse_hit_masks(bytes)) {
    const std::size_t bitmap = (std::size_t{m->mask_w} * m->mask_h + 7) / 8;
    for (const FrameMask& f : m->frames)
      if (f.bits.size() != bitmap) __builtin_trap();
    const std::string again = encode_hit_masks(*m);
    if (again.size() != bytes.size()) __builtin_trap();
    std::optional<HitMasks> back = parse_hit_masks(again);
    if (!back || !same(*m, *back)) __builtin_trap();
  }

  // A small sheet whose alpha is the input; the first bytes choose the cell grid.
  if (size < 4) return 0;
  const std::uint32_t cell_w = 1 + data[0] % 120, cell_h = 1 + data[1] % 40, columns = 1 + data[2] % 3;
  RgbaImage sheet(cell_w * columns, cell_h * 2);
  for (std::size_t i = 0; i < sheet.pixels.size() / 4; ++i) sheet.pixels[i * 4 + 3] = data[3 + i % (size - 3)];
  std::vector<std::uint32_t> cells;
  for (std::uint32_t c = 0; c < std::min<std::uint32_t>(data[3] % 8, columns * 3); ++c) cells.push_back(c);
  const HitMasks built = build_hit_masks(sheet, cells, cell_w, cell_h, columns, {});
  std::optional<HitMasks> parsed = parse_hit_masks(encode_hit_masks(built));
  if (!parsed || !same(built, *parsed) || !masks_match_sheet(*parsed, cells, cell_w, cell_h, {})) __builtin_trap();
  for (const FrameMask& f : built.frames)
    if (f.head && (f.head->first < 0 || f.head->first > cell_w + 1 || f.head->second < 0 || f.head->second >= cell_h))
      __builtin_trap();
  return 0;
}
