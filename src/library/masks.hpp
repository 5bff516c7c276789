#pragma once
// Hit masks: for every frame of a pet's sheet, where the sprite is solid (slightly widened) and
// where its head is; kept per pet as "masks.bin" in its cache folder.
//
// masks.bin, little-endian: "QVMK", version 1, scale, frame count n (u16), cellW, cellH, maskW,
// maskH (u16 each), the sheet's SHA-256 (32 bytes); n records of cell (u32), head flag (u32), head
// x and y (f64); then n bitmaps of ceil(maskW·maskH / 8) bytes, bit k = y·maskW + x, LSB first.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/image.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

inline constexpr std::string_view kMasksTarget = "tumbleden_lib::library::masks";
// Far above what the layouts make (240 frames of 256 × 256 mask cells come to about 2 MB).
inline constexpr std::uint64_t kMaxMasksBytes = 4u << 20;

struct FrameMask {
  std::uint32_t cell = 0;
  std::optional<std::pair<double, double>> head;  // cell pixels, y down
  std::vector<std::uint8_t> bits;
};

struct HitMasks {
  std::vector<FrameMask> frames;
  std::array<std::uint8_t, 32> sheet_hash{};
  std::uint8_t scale = 1;  // 2 when cells are at least 96 wide
  std::uint32_t cell_w = 0, cell_h = 0, mask_w = 0, mask_h = 0;
};

// What one pet's masks are built from, copied out of its library entry.
struct MasksSource {
  std::filesystem::path sheet_path, masks_path;
  std::vector<std::uint32_t> cells;
  std::uint32_t cell_w = 0, cell_h = 0, columns = 0;
  std::array<std::uint8_t, 32> sheet_hash{};
  SheetFormat sheet_format = SheetFormat::Png;
};

// The frames that have masks: r·8 + k for each zarvo row r and k below its frame count; 0..n-1.
std::vector<std::uint32_t> list_zarvo_cells(const std::vector<RowInfo>& rows);
std::vector<std::uint32_t> list_animation_cells(std::uint32_t n);

HitMasks build_hit_masks(const RgbaImage& image, const std::vector<std::uint32_t>& cells, std::uint32_t cell_w,
                         std::uint32_t cell_h, std::uint32_t columns, const std::array<std::uint8_t, 32>& sheet_hash);
std::string encode_hit_masks(const HitMasks& masks);
// None unless the bytes are exactly one well-formed file.
std::optional<HitMasks> parse_hit_masks(std::string_view bytes);
bool masks_match_sheet(const HitMasks& masks, const std::vector<std::uint32_t>& cells, std::uint32_t cell_w,
                       std::uint32_t cell_h, const std::array<std::uint8_t, 32>& sheet_hash);

// Through "masks.bin.tmp" and a rename, never through a link; a failure is only logged.
void write_masks_file(const std::filesystem::path& path, std::string_view bytes);

// Under the caller's library lock; none when the key is not in the library.
std::optional<MasksSource> locate_pet_masks(const PetLibrary& library, std::string_view key);

// The cached file's bytes when it belongs to this sheet and cell layout.
std::optional<std::string> read_cached_masks(const MasksSource& source);

// The bytes of a current masks.bin, built from the sheet when the cached one will not do. Builds
// run one at a time, process-wide; never call this with the library lock held.
LibResult<std::string> load_or_build_hit_masks(const MasksSource& source);

// The same for a caller on a shared pool: a current cached file is answered at once; a build runs
// on the mask builder's own thread, which calls `done`, so waiting builds hold no pool worker.
void request_hit_masks(MasksSource source, std::function<void(LibResult<std::string>)> done);

}  // namespace tumbleden::library
