#pragma once
// The pet library: pets found in the library folder and the shared pets folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tumbleden::library {

// A sprite sheet's image format, told from the file's first bytes when the pet is loaded.
enum class SheetFormat { Png, Gif, Webp };

struct LibraryEntry {
  std::string key;  // "l_<folder>" or "z_<12 hex>"
  std::string display_name;
  std::string source;                      // "library" or "zarvo"
  json::Json page = json::Json::object();  // the record the pages receive
  std::filesystem::path sheet;             // the sprite-sheet file
  SheetFormat sheet_format = SheetFormat::Png;
  std::filesystem::path thumb;  // "thumb.png" in the pet's analysis cache folder
};

struct ScanProblem {
  std::filesystem::path path;
  std::string message;
};

struct PetLibrary {
  std::filesystem::path library_dir;  // data folder / "pets"
  std::filesystem::path zarvo_cache;  // cache folder / "zarvo"
  std::filesystem::path trash_dir;
  std::optional<std::filesystem::path> zarvo_dir;  // the shared pets folder, when there is one
  std::map<std::string, LibraryEntry> pets;        // by key
  std::vector<ScanProblem> problems;               // of the last scan
};

// ZARVO_HOME/pets, else ~/.zarvo/pets; none without a home folder.
std::optional<std::filesystem::path> zarvo_pets_folder();

// Fills the library from its folders, skipping hidden shared pets; unreadable pets become problems.
void scan_library(PetLibrary& library, const std::vector<std::string>& hidden_zarvo);

// Library pets before shared ones, then by lower-cased display name; stable.
std::vector<LibraryEntry> list_library_sorted(const PetLibrary& library);
json::Json write_library_entry(const LibraryEntry& entry);

}  // namespace tumbleden::library
