#pragma once
// The pets that were out, read before the rest of the library at start.
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

// Loads just the pets of these keys, outside the lock, and adds those found to the library, so the
// pets that were out can come back before a large library is scanned. The full scan that follows
// settles everything else (the library's copy winning over a zarvo pet, leftovers, errors).
void load_named_pets(Guarded<PetLibrary>& library, const std::vector<std::string>& keys,
                     const std::vector<std::string>& hidden_zarvo);

}  // namespace tumbleden::library
