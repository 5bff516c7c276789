#pragma once
// Edits of a library pet's pet.json: its display name and an animation pet's facing. The file is
// read as a generic tree (every key kept, numbers as written), one field is set, and the tree is
// written back with its keys sorted, through a fresh "pet.json.tmp" renamed over it; then the pet is
// loaded again. Zarvo pets are never written.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

inline constexpr std::size_t kPetNameLimit = 64;

// pet.json as a tree whose numbers keep their text; a repeated key is refused.
LibResult<json::Json> parse_pet_json_tree(std::string_view bytes);

// The tree with two-space indent and sorted keys; refused when the top level is not an object or the
// text would be larger than a manifest may be (the pet would not load again).
LibResult<std::string> write_pet_json_tree(const json::Json& tree);

// Sets "displayName" to the cleaned name (64 characters) and reloads the pet; refused for an empty
// name before the key is looked up, and for a zarvo pet before its file is read. The caller holds
// the library lock.
LibResult<LibraryEntry> rename_pet_in_library(PetLibrary& library, std::string_view key, std::string_view name);

// Sets "faces" of the "tumbleden" -> "animation" object and reloads the pet. The caller holds the
// library lock.
LibResult<LibraryEntry> set_pet_facing_in_library(PetLibrary& library, std::string_view key, Facing faces);

}  // namespace tumbleden::library
