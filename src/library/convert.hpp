#pragma once
// What an import stores as a pet's sheet: a sheet that comes with its frame grid, a still zarvo
// sheet, or an animated GIF or WebP turned into a PNG sheet with a generated frame grid. Also the
// bounded file read that importing uses, and the frame count read from the headers alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/image.hpp"
#include "library/library.hpp"
#include "library/manifest.hpp"

namespace tumbleden::library {

// An image file an import reads (exactly 40 MiB is allowed).
inline constexpr std::uint64_t kMaxImportImageBytes = 41943040;

// A manifest and the sheet bytes to store, with the sheet's format and zarvo version (1 otherwise).
struct PreparedPet {
  PetManifest manifest;
  std::string sheet;
  SheetFormat format = SheetFormat::Png;
  std::uint8_t version = 1;
  // The sheet's pixels when a conversion made it, so that the analysis need not decode it again.
  std::optional<RgbaImage> pixels;
};

// What converting one animation may take. The defaults are the program's; tests and fuzzing lower
// them.
struct ConvertLimits {
  std::uint32_t max_canvas = 4096;               // width and height each
  std::uint64_t max_frames = 1920;               // decoded
  std::uint64_t max_frame_bytes = 256ull << 20;  // frames × width × height × 4
  std::uint32_t kept_frames = 240;
  std::uint32_t max_side = 512;  // of a frame in the sheet
};

// The whole file, read through a descriptor opened without following a link as its last part and
// checked to be a regular file. "{path} is too large" past `limit` bytes; never reads more than
// limit + 1.
LibResult<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);

// The frames an animation holds, counted from its block structure without decoding a pixel. PNG: 1.
std::uint64_t count_animation_frames(std::string_view bytes, SheetFormat format);

// Checks the image against the manifest, or converts an animation; the sheet to store.
LibResult<PreparedPet> prepare_pet_sheet(PetManifest manifest, std::string bytes, const ConvertLimits& limits = {});

// Size w × h shrunk so that its longer side is `max_side` (rounded, halves away from zero, at
// least 1); unchanged when it already fits.
ImageSize shrunk_size(ImageSize size, std::uint32_t max_side);

// Resamples to w × h: nearest neighbour when pixelated, else a triangle filter.
RgbaImage resample(const RgbaImage& image, ImageSize to, bool pixelated);

}  // namespace tumbleden::library
