#pragma once
// Changes to a library pet's own pet.json: the file rewritten whole (every key it holds kept, each
// object's keys in code-point order) through "pet.json.tmp", then the pet loaded again.
#include <string>

#include "core/json.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

// The value with every object's keys in ascending code-point order, at every depth.
json::Json with_sorted_keys(const json::Json& value);

// Which way the artwork of an animation-layout pet faces. Takes the locked library; answers the
// fresh entry, which replaces the old one. Zarvo pets are read-only; other layouts have no facing.
LibResult<LibraryEntry> set_pet_facing_in_library(PetLibrary& library, const std::string& key, Facing faces);

}  // namespace tumbleden::library
