// Animated GIF and WebP bytes under lowered limits: the frame count walks stay in bounds, and a
// conversion either fails with a message or gives a PNG sheet that fits its generated record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert_limits.hpp"
#include "library/convert.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (SheetFormat f : {SheetFormat::Gif, SheetFormat::Webp}) (void)count_animation_frames(bytes, f);
  const ConvertLimits limits = fuzz_convert_limits();
  PetManifest manifest;
  manifest.id = "fuzz";
  manifest.display_name = "Fuzz";
  LibResult<PreparedPet> pet = prepare_pet_sheet(manifest, bytes, limits);
  if (!pet) {
    if (pet.error().text.empty()) __builtin_trap();
    return 0;
  }
  if (const auto& a = pet->manifest.animation) {
    if (pet->format != SheetFormat::Png && pet->sheet == bytes) return 0;  // came with its record
    Result<ImageSize> size = read_sheet_size(pet->sheet, pet->format);
    if (!size || !check_animation_layout(*a, size->width, size->height)) __builtin_trap();
    if (a->frames > limits.kept_frames || a->cell_width > limits.max_side || a->cell_height > limits.max_side)
      __builtin_trap();
  }
  return 0;
}
