#pragma once
// Loading a pet folder: pet.json and the sprite sheet checked, the sheet analysed once (rows,
// running direction, hit masks, thumbnail) into the pet's cache folder, and the analysis reused
// while the sheet's size and modification time stay the same.
//
// The cache folder holds "analysis.json" (compact), "thumb.png" and "masks.bin"; it is ".tumbleden"
// inside a library pet's folder and "zarvo/<key>" in the application's cache folder for a zarvo pet.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "library/image.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

// The largest sheet the library takes (exactly 40 MiB is allowed).
inline constexpr std::uint64_t kMaxSheetBytes = 40ull << 20;
// The analysis method written; other numbers are never reused.
inline constexpr std::uint32_t kAnalysisMethod = 2;

// The record of "analysis.json".
struct Analysis {
  std::uint32_t analysis = 0;
  std::string stamp;
  std::uint8_t version = 1;
  std::string hash;  // SHA-256 of the sheet's bytes, 64 lower-case hex digits
  std::vector<RowInfo> rows;
  std::optional<RunFacing> run;
};

// "<size>-<modification time in ns>" of the sheet's file information; the time is 0 when invalid
// or before 1970.
std::string sheet_stamp(const struct ::stat& info);

// Read strictly; none for anything unreadable (no error is reported).
std::optional<Analysis> read_analysis_file(std::optional<std::string_view> bytes);

// The analysis when it is current for this sheet: method 2, the same stamp, a thumbnail in the
// cache folder, and contents that fit the pet's layout (the file lives in the pet's folder, so it is
// checked rather than trusted). `animation` is the manifest's grid, none for the zarvo grid;
// `version` the manifest's zarvo version, if it names one.
std::optional<Analysis> reusable_analysis(std::optional<Analysis> analysis, std::string_view stamp,
                                          const std::filesystem::path& cache_folder,
                                          const std::optional<AnimationMeta>& animation,
                                          std::optional<std::uint8_t> version);

LibResult<std::string> write_analysis_json(const Analysis& analysis);

// The frame count as given and the opaque box (alpha above 8) over the cells at these origins; the
// whole cell when nothing counts.
RowInfo measure_row(const RgbaImage& image, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& origins,
                    std::uint32_t cell_w, std::uint32_t cell_h, std::uint32_t frames);

// What analysing a sheet gives: the record, the thumbnail and the hit masks, not yet written.
struct SheetAnalysis {
  Analysis analysis;  // its stamp left empty
  std::string thumb_png, masks;
};

// Measures decoded pixels; `hash_hex` is the SHA-256 of the sheet's bytes.
LibResult<SheetAnalysis> analyse_image(const RgbaImage& image, std::string_view hash_hex, std::uint8_t version,
                                       const std::optional<AnimationMeta>& animation,
                                       std::optional<Facing> run_override);

// Writes masks.bin, thumb.png and analysis.json, in that order, making the folder if need be.
LibResult<void> write_analysis_files(const std::filesystem::path& cache_folder, const SheetAnalysis& sheet);

// Decodes and measures the sheet and writes masks.bin, thumb.png and analysis.json, in that order.
LibResult<Analysis> analyse_pet(const std::filesystem::path& sheet_path, std::string_view bytes, SheetFormat format,
                                std::uint8_t version, const std::optional<AnimationMeta>& animation,
                                std::optional<Facing> run_override, const std::filesystem::path& cache_folder);

// The folder's pet.json, which must be a regular file itself (not a link); at most one byte more
// than a manifest may have.
LibResult<std::string> read_manifest_bytes(const std::filesystem::path& folder);
struct PetManifest;
// The manifest's sheet inside the folder: there without following a link, a regular file, and
// inside the folder once every link is resolved. `info` is what was looked at.
LibResult<void> check_sheet_place(const std::filesystem::path& folder, const PetManifest& manifest,
                                  struct ::stat& info);

// Tests only: called as a sheet is about to be decoded and analysed.
extern std::function<void()> analysis_hook;

// One pet folder as a library entry. When the cache folder cannot be written, the analysis goes to
// `spare_cache` (if given) and is looked for there too; when neither can be written it is logged
// once and the pet loads without a kept analysis.
LibResult<LibraryEntry> load_pet(const std::filesystem::path& folder, const std::filesystem::path& cache_folder,
                                 std::string key, PetSource source, const std::filesystem::path& spare_cache = {});

// When the folder was made (its birth time, else its modification time), in whole Unix seconds;
// 0 when it cannot be looked at or lies before 1970.
std::uint64_t folder_added_time(const std::filesystem::path& folder);

// Two hex digits a byte (either case); a missing or broken pair gives 0.
std::array<std::uint8_t, 32> hash_from_hex(std::string_view hex);

// An open descriptor of a file that was a regular file when it was opened.
struct OpenFile {
  int fd = -1;
  struct ::stat info {};
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
};

// Opens without following a link as the last part (a FIFO opens without blocking) and looks at the
// same descriptor. A link or anything but a regular file is `not_regular`.
LibResult<void> open_regular(const std::filesystem::path& path, std::string_view not_regular, OpenFile& out);

// At most `limit` bytes from the descriptor's current position.
LibResult<std::string> read_at_most(int fd, std::uint64_t limit);

// Whether `inner` is `outer` or lies below it, part by part.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Writes `name` inside `folder` as a fresh file of its own renamed over the name, so nothing already
// at the name is opened or written through. The folder may not be a symbolic link. With `synced`
// the file is synced before the rename.
Result<void> write_cache_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes,
                              bool synced = false);

}  // namespace tumbleden::library
