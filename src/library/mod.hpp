#pragma once
// The pet library: pets found in the library folder and the shared pets folder.
#include <map>
#include <string>
#include <vector>

#include "json.hpp"

namespace tumbleden::library {

struct LibraryEntry {
  std::string key;           // "l_<folder>" or "z_<12 hex>"
  std::string display_name;
  std::string source;        // "library" or "zarvo"
  json::Json page = json::Json::object();  // the record the pages receive
};

struct PetLibrary {
  std::map<std::string, LibraryEntry> pets;  // by key
};

// Library pets before shared ones, then by lower-cased display name; stable.
std::vector<LibraryEntry> list_library_sorted(const PetLibrary& library);
json::Json write_library_entry(const LibraryEntry& entry);

}  // namespace tumbleden::library
