/*
 * Changes one field in a pet's pet.json and brings the library in memory into line with the file.
 * Both edits hand a small callback to one shared routine, which finds the pet, parses the file
 * into a tree, runs the callback, writes the tree out and loads the pet again from disk. Nothing
 * is written until the callback and the size check have passed, and the library's entry is
 * replaced only once the reload has succeeded.
 */
#include "library/edit.hpp"

#include <functional>

#include "library/manifest.hpp"
#include "library/sheet.hpp"
#include "base/text.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr std::string_view kReadOnly = "pets in ~/.zarvo/pets are read-only here";

// Looks the pet up, reads its pet.json, lets `change` set its field, writes it back and reloads the
// pet into the library. Nothing is rolled back when the reload fails.
LibResult<LibraryEntry> edit_pet_json(PetLibrary& library, std::string_view key,
                                      const std::function<LibResult<void>(Json&)>& change) {
  const LibraryEntry* entry = find_pet(library, key);
  if (!entry) return LibraryError::not_found(key);
  if (entry->source == PetSource::Zarvo) return LibraryError::invalid(std::string(kReadOnly));
  // The folder as listed by the scan: a real folder inside the pets folder.
  const fs::path folder = library.pets_dir / fs::path(std::string(key.substr(2)));

  LibResult<std::string> bytes = read_manifest_bytes(folder);
  if (!bytes) return bytes.error();
  if (bytes->size() > kMaxManifestBytes) return LibraryError::invalid("pet.json is larger than 64 KB");
  LibResult<Json> tree = parse_pet_json_tree(*bytes);
  if (!tree) return tree.error();
  // The change runs on the tree in memory, so a refusal here leaves the file as it was.
  if (LibResult<void> r = change(*tree); !r) return r.error();
  LibResult<std::string> text = write_pet_json_tree(*tree);
  if (!text) return text.error();
  if (Result<void> r = write_cache_file(folder, "pet.json", *text, true); !r)
    return LibraryError::io(r.error());

  LibResult<LibraryEntry> fresh = load_pet(folder, folder / ".tumbleden", std::string(key), PetSource::Library,
                                           spare_cache_folder(library, key.substr(2)));
  if (!fresh) return fresh.error();
  // Reached only after a good reload. When that fails, the old entry stays and `edits` does not
  // move, although the file has already changed.
  library.pets.insert_or_assign(std::string(key), *fresh);
  ++library.edits;
  return fresh;
}

}  // namespace

LibResult<Json> parse_pet_json_tree(std::string_view bytes) {
  json::ParseOptions options;
  options.every_number_as_text = true;
  Result<Json> tree = json::parse_strict(bytes, options);
  if (!tree) return LibraryError::json(tree.error());
  return std::move(tree).value();
}

LibResult<std::string> write_pet_json_tree(const Json& tree) {
  if (!tree.is_object())
    return LibraryError::invalid("pet.json no longer holds a JSON object, so it was left as it is");
  Result<std::string> text = json::to_pretty_sorted(tree);
  if (!text) return LibraryError::json(text.error());
  // Measured on the finished text, since indentation can push a tree read from a compact file of
  // allowed size over the limit.
  if (text->size() > kMaxManifestBytes)
    return LibraryError::invalid("pet.json would grow past 64 KB, so it was left as it is");
  return std::move(text).value();
}

LibResult<LibraryEntry> rename_pet_in_library(PetLibrary& library, std::string_view key, std::string_view name) {
  const std::string cleaned = clean_name(name, kPetNameLimit);
  if (cleaned.empty()) return LibraryError::invalid("the name can't be empty");
  return edit_pet_json(library, key, [&](Json& tree) -> LibResult<void> {
    // The callback runs before the writer's own object check, so it has to test the top level
    // itself before setting a key.
    if (!tree.is_object())
      return LibraryError::invalid("pet.json no longer holds a JSON object, so it was left as it is");
    tree["displayName"] = cleaned;
    return {};
  });
}

LibResult<LibraryEntry> set_pet_facing_in_library(PetLibrary& library, std::string_view key, Facing faces) {
  return edit_pet_json(library, key, [&](Json& tree) -> LibResult<void> {
    Json* animation = nullptr;
    // Each level is looked up and never created: a missing or non-object level leaves `animation`
    // null, and the edit is refused before anything is written.
    if (tree.is_object())
      if (auto ext = tree.find("tumbleden"); ext != tree.end() && ext->is_object())
        if (auto a = ext->find("animation"); a != ext->end() && a->is_object()) animation = &*a;
    if (!animation) return LibraryError::invalid("only GIF/WebP pets have a facing");
    (*animation)["faces"] = std::string(facing_word(faces));
    return {};
  });
}

}  // namespace tumbleden::library
