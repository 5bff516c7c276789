#include "library/library.hpp"

#include <algorithm>
#include <cstdlib>

#include "shell/paths.hpp"

namespace tumbleden::library {

namespace {
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

std::vector<LibraryEntry> list_library_sorted(const PetLibrary& library) {
  std::vector<std::pair<std::pair<bool, std::string>, const LibraryEntry*>> keyed;
  keyed.reserve(library.pets.size());
  for (const auto& [key, e] : library.pets) keyed.push_back({{e.source != "library", ascii_lower(e.display_name)}, &e});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LibraryEntry> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(*k.second);
  return out;
}

std::optional<std::filesystem::path> zarvo_pets_folder() {
  if (const char* home = std::getenv("ZARVO_HOME")) return std::filesystem::path(home) / "pets";
  if (auto home = shell::home_dir()) return *home / ".zarvo" / "pets";
  return std::nullopt;
}

// Pets cannot be read from their folders yet: the library starts, and stays, empty.
void scan_library(PetLibrary& library, const std::vector<std::string>&) {
  library.pets.clear();
  library.problems.clear();
}

json::Json write_library_entry(const LibraryEntry& entry) { return entry.page; }

}  // namespace tumbleden::library
