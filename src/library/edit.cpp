#include "library/edit.hpp"

#include <algorithm>
#include <vector>

#include "core/files.hpp"
#include "library/manifest.hpp"
#include "library/sheet.hpp"

namespace tumbleden::library {

namespace fs = std::filesystem;
using json::Json;

Json with_sorted_keys(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& v : value) out.push_back(with_sorted_keys(v));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());  // UTF-8 byte order is code-point order
  Json out = Json::object();
  for (const std::string& k : keys) out[k] = with_sorted_keys(value.at(k));
  return out;
}

LibResult<LibraryEntry> set_pet_facing_in_library(PetLibrary& library, const std::string& key, Facing faces) {
  auto it = library.pets.find(key);
  if (it == library.pets.end()) return LibraryError::not_found(key);
  if (it->second.source == PetSource::Zarvo) return LibraryError::invalid("pets in ~/.zarvo/pets are read-only here");
  // Library keys are "l_" and the folder's name in the pets folder.
  const fs::path folder = library.pets_dir / key.substr(2);
  Result<std::string> text = read_regular_file(folder / "pet.json", kMaxManifestBytes);
  if (!text) return LibraryError::io(text.error());
  Result<Json> tree = json::parse_strict(*text);
  if (!tree) return LibraryError::json(tree.error());
  Json* animation = nullptr;
  if (tree->is_object())
    if (auto ext = tree->find("tumbleden"); ext != tree->end() && ext->is_object())
      if (auto a = ext->find("animation"); a != ext->end() && a->is_object()) animation = &*a;
  if (!animation) return LibraryError::invalid("only GIF/WebP pets have a facing");
  (*animation)["faces"] = std::string(facing_word(faces));
  Result<std::string> bytes = json::to_pretty(with_sorted_keys(*tree));
  if (!bytes) return LibraryError::json(bytes.error());
  if (Result<void> r = write_cache_file(folder, "pet.json.tmp", *bytes, "pet.json"); !r)
    return LibraryError::io(r.error());
  LibResult<LibraryEntry> fresh = load_pet(folder, folder / ".tumbleden", key, PetSource::Library);
  if (!fresh) return fresh.error();
  it->second = *fresh;
  return fresh;
}

}  // namespace tumbleden::library
