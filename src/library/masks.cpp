#include "library/masks.hpp"

namespace tumbleden::library {

std::optional<MaskInputs> locate_pet_masks(const PetLibrary& library, std::string_view key) {
  auto it = library.pets.find(std::string(key));
  if (it == library.pets.end()) return std::nullopt;
  return MaskInputs{it->first, it->second.sheet};
}

Result<std::string> load_or_build_hit_masks(const MaskInputs&) {
  // Sheets are not analysed yet; pet pages then derive the masks from the sheet themselves.
  return make_error("hit masks can't be built in this version yet");
}

}  // namespace tumbleden::library
