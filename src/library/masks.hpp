#pragma once
// Hit masks: which pixels of each frame of a pet's sheet are solid, cached as "masks.bin".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

// What one pet's masks are built from, copied out under the library lock.
struct MaskInputs {
  std::string key;
  std::filesystem::path sheet;
};

// Under the caller's library lock; none when the key is not in the library.
std::optional<MaskInputs> locate_pet_masks(const PetLibrary& library, std::string_view key);

// The bytes of the pet's "masks.bin", or the library error's text. Runs without the library lock.
Result<std::string> load_or_build_hit_masks(const MaskInputs& inputs);

}  // namespace tumbleden::library
