/*
 * Builds the in-memory map of pets from folders on disk and lists it for the pages. A scan has two
 * halves: scan_places loads pets using nothing but a copy of the library's folder paths, and
 * take_in swaps the outcome into the PetLibrary. scan_library runs both halves in one go, while
 * rescan_library keeps the lock free during the slow first half and uses the `edits` counter to
 * notice changes made meanwhile. load_named_pets skips the full scan and adds just the missing
 * pets it is asked for. Each load passes through read_guarded, so a folder whose reading throws
 * costs one pet and not the scan.
 */
#include "library/library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "library/first_pets.hpp"
#include "library/sheet.hpp"
#include "base/text.hpp"
#include "shell/paths.hpp"
#include "updates/crash_client.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;
using json::Json;

namespace {

Json write_run_facing(const std::optional<RunFacing>& run) {
  if (!run) return nullptr;
  return Json{{"row1", facing_word(run->row1)}, {"row2", facing_word(run->row2)}, {"base", run->base}};
}

// A pet without animation data is written as the zarvo grid, by its kind alone. The frame count is
// not written for an animation: `delays` has one entry per frame, so its length carries the count.
Json write_layout(const std::optional<AnimationMeta>& a) {
  if (!a) return Json{{"kind", "zarvo"}};
  return Json{{"kind", "animation"}, {"cellW", a->cell_width},         {"cellH", a->cell_height},  {"cols", a->columns},
              {"delays", a->delays}, {"faces", facing_word(a->faces)}, {"pixelated", a->pixelated}};
}

}  // namespace

std::string_view facing_word(Facing facing) { return facing == Facing::Left ? "left" : "right"; }

// The match is exact, so "Left" or an empty word gives nothing.
std::optional<Facing> facing_from_word(std::string_view word) {
  if (word == "left") return Facing::Left;
  if (word == "right") return Facing::Right;
  return std::nullopt;
}

Facing opposite(Facing facing) { return facing == Facing::Left ? Facing::Right : Facing::Left; }

// Text that cannot be read passes its own error on; a word that is neither facing is quoted in the
// message.
Result<Facing> read_arg(const Json& value, ArgTag<Facing>) {
  Result<std::string> word = json::read_text(value);
  if (!word) return make_error(word.error());
  if (std::optional<Facing> f = facing_from_word(*word)) return *f;
  return make_error(fmt::format("unknown variant `{}`, expected `left` or `right`", *word));
}

// For example, Left gives row 1 left, row 2 right, base 1.
RunFacing fixed_run_facing(Facing row1) { return RunFacing{row1, opposite(row1), 1}; }

LibraryError LibraryError::not_found(std::string_view key) {
  return {Kind::NotFound, fmt::format("pet not found: {}", key)};
}

// The paths, hash and format kept for the scheme are not compared. A changed sheet still shows,
// because its hash is part of the URLs. A new public field has to be added here too, or a rescan
// will not report a change in it.
bool same_public_fields(const LibraryEntry& a, const LibraryEntry& b) {
  return a.key == b.key && a.id == b.id && a.display_name == b.display_name && a.description == b.description &&
         a.kind == b.kind && a.version == b.version && a.source == b.source && a.animation == b.animation &&
         a.rows == b.rows && a.run_facing == b.run_facing && a.sheet_url == b.sheet_url && a.thumb_url == b.thumb_url &&
         a.masks_url == b.masks_url && a.dir == b.dir && a.added == b.added;
}

// The first 8 hex digits of the sheet's hash go into each URL, so a changed sheet gets new
// addresses and a page does not go on showing the old picture. The masks URL adds the file format
// version: a hash beginning 1a2b3c4d ends it in "?v=1a2b3c4d.1", so raising kMasksFileVersion
// renews the masks even when the sheet is the same.
void set_resource_urls(LibraryEntry& entry, std::string_view sheet_hash_hex) {
  const std::string key = percent_encode_segment(entry.key);
  const std::string_view v = sheet_hash_hex.substr(0, 8);
  entry.sheet_url = fmt::format("tumbleden://localhost/sheet/{}?v={}", key, v);
  entry.thumb_url = fmt::format("tumbleden://localhost/thumb/{}?v={}", key, v);
  entry.masks_url = fmt::format("tumbleden://localhost/masks/{}?v={}.{}", key, v, kMasksFileVersion);
}

// ZARVO_HOME wins over the home folder. Nothing here checks that the folder exists; for a missing
// one list_pet_folders simply gives no folders.
std::optional<fs::path> zarvo_pets_folder() {
  if (const char* home = std::getenv("ZARVO_HOME")) return fs::path(home) / "pets";
  if (auto home = shell::home_dir()) return *home / ".zarvo" / "pets";
  return std::nullopt;
}

// Resolving links first gives a folder the same key whichever linked path leads to it. The hash
// works one way only, so finding the folder of a key means hashing the candidates, as
// load_named_pets does.
std::string zarvo_pet_key(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) canonical = folder;
  return "z_" + sha256_hex(lossy_utf8(canonical.native())).substr(0, 12);
}

// The pointer leads into the map. It dangles once the entry is erased or a scan replaces the map,
// so keep the library lock for as long as it is used, or copy the entry.
const LibraryEntry* find_pet(const PetLibrary& library, std::string_view key) {
  auto it = library.pets.find(std::string(key));
  return it == library.pets.end() ? nullptr : &it->second;
}

// Walks the whole map; when several zarvo pets share the id, the one with the lowest key is
// returned. The pointer lives as long as one from find_pet.
const LibraryEntry* find_zarvo_pet_by_id(const PetLibrary& library, std::string_view id) {
  for (const auto& [key, entry] : library.pets)
    if (entry.source == PetSource::Zarvo && entry.id == id) return &entry;
  return nullptr;
}

// Zarvo ids count as taken because a library pet hides a zarvo pet of the same id at the next
// scan.
bool folder_name_taken(const PetLibrary& library, std::string_view name) {
  struct stat st {};
  if (::stat((library.pets_dir / fs::path(std::string(name))).c_str(), &st) == 0) return true;
  return find_zarvo_pet_by_id(library, name) != nullptr;
}

bool is_regular_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool holds_pet_manifest(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::stat((path / "pet.json").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns copies, so the listing outlives both the lock and a later swap of the map. Names are
// lower-cased once per pet here instead of at each comparison.
std::vector<LibraryEntry> list_library_sorted(const PetLibrary& library) {
  struct Keyed {
    PetSource source;
    std::string name;
    const LibraryEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(library.pets.size());
  for (const auto& [key, e] : library.pets) keyed.push_back({e.source, lower_case(e.display_name), &e});
  // The sort has to be stable: the map hands the pets over in key order, and names such as "Mimi"
  // and "mimi" compare equal, so only stability keeps their order the same from one listing to the
  // next.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.source != b.source) return a.source < b.source;
    return a.name < b.name;  // std::string compares as unsigned bytes
  });
  std::vector<LibraryEntry> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) out.push_back(*k.entry);
  return out;
}

Json write_library_entry(const LibraryEntry& e) {
  Json rows = Json::array();
  for (const RowInfo& r : e.rows)
    rows.push_back({{"frames", r.frames}, {"bottom", r.bottom}, {"top", r.top}, {"left", r.left}, {"right", r.right}});
  return Json{{"key", e.key},
              {"id", e.id},
              {"displayName", e.display_name},
              {"description", e.description},
              {"kind", e.kind ? Json(*e.kind) : Json(nullptr)},
              {"version", e.version},
              {"source", e.source == PetSource::Library ? "library" : "zarvo"},
              {"layout", write_layout(e.animation)},
              {"rows", std::move(rows)},
              {"runFacing", write_run_facing(e.run_facing)},
              {"sheetUrl", e.sheet_url},
              {"thumbUrl", e.thumb_url},
              {"masksUrl", e.masks_url},
              {"dir", e.dir},
              {"added", e.added}};
}

std::vector<fs::path> list_pet_folders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // Errors come back through `ec` instead of being thrown. A listing that breaks off midway still
  // returns the folders met so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The entry's own type: a link to a folder is not a pet folder.
    std::error_code type_error;
    const fs::file_status status = it->symlink_status(type_error);
    if (!type_error && status.type() == fs::file_type::directory) out.push_back(it->path());
  }
  // The file system promises no order, so sorting makes scans and their error lists repeatable.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

namespace {

bool is_leftover(std::string_view name) { return name.starts_with(".staging-") || name.starts_with(".trash-"); }

bool is_hidden(const std::vector<std::string>& hidden, std::string_view key) {
  return std::find(hidden.begin(), hidden.end(), key) != hidden.end();
}

}  // namespace

bool in_guarded_read() { return crash::expecting_panic(); }

// The optional stays empty only when the read threw, which tells a crash apart from an ordinary
// error that the read returned; the latter goes back unchanged.
LibResult<LibraryEntry> read_guarded(const std::function<LibResult<LibraryEntry>()>& read) {
  std::optional<LibResult<LibraryEntry>> loaded;
  {
    // Lives in its own block, so the mark is gone as soon as the read ends, whether it returned or
    // threw.
    crash::ExpectingPanic expected;
    try {
      loaded.emplace(read());
    } catch (...) {
      // Whatever it was, only this pet is lost.
    }
  }
  if (!loaded) return LibraryError::invalid("reading this pet crashed");
  return std::move(*loaded);
}

// The lambda borrows the arguments and moves the key out. That holds because read_guarded calls it
// once, before returning.
LibResult<LibraryEntry> load_pet_guarded(const fs::path& folder, const fs::path& cache_folder, std::string key,
                                         PetSource source, const fs::path& spare_cache) {
  return read_guarded([&] { return load_pet(folder, cache_folder, std::move(key), source, spare_cache); });
}

fs::path spare_cache_folder(const PetLibrary& library, std::string_view folder_name) {
  if (library.spare_cache_dir.empty()) return {};
  return library.spare_cache_dir / fs::path(std::string(folder_name));
}

namespace {

// What a scan reads of the library: its folders only.
struct ScanPlaces {
  fs::path pets_dir, zarvo_cache_dir, spare_cache_dir;
  std::optional<fs::path> zarvo_dir;
};

// Copied by value under the lock, so that a scan can go on using the paths after the lock is
// released.
ScanPlaces places_of(const PetLibrary& library) {
  return {library.pets_dir, library.zarvo_cache_dir, library.spare_cache_dir, library.zarvo_dir};
}

// A scan's outcome, kept apart from the library until take_in, so rescan_library can throw it away
// and start over. Leftovers are only listed here: whether one may be deleted depends on
// `staging_busy`, which needs the lock.
struct Scanned {
  std::map<std::string, LibraryEntry> pets;
  std::vector<ScanError> errors;
  std::vector<fs::path> leftovers;
};

// Touches no shared state and needs no lock. The pets folder goes first because the zarvo half
// needs the ids found there.
Scanned scan_places(const ScanPlaces& places, const std::vector<std::string>& hidden_zarvo) {
  std::error_code ignored;
  // Failure is ignored: the listing below then comes back empty and the library has no pets of its
  // own.
  fs::create_directories(places.pets_dir, ignored);
  std::map<std::string, LibraryEntry> pets;
  std::vector<ScanError> errors;
  std::vector<fs::path> leftovers;
  for (const fs::path& folder : list_pet_folders(places.pets_dir)) {
    const std::string name = folder.filename().native();
    // The name becomes part of the key, which travels as text; a name that changes in conversion
    // could not be traced back to its folder.
    if (lossy_utf8(name) != name) continue;
    if (name.starts_with('.')) {
      if (is_leftover(name)) leftovers.push_back(folder);
      continue;
    }
    std::string key = "l_" + name;
    const fs::path spare = places.spare_cache_dir.empty() ? fs::path() : places.spare_cache_dir / name;
    // A folder "Mimi" gets the key "l_Mimi" and keeps its analysis in "Mimi/.tumbleden".
    LibResult<LibraryEntry> entry = load_pet_guarded(folder, folder / ".tumbleden", key, PetSource::Library, spare);
    if (entry)
      pets.insert_or_assign(std::move(key), std::move(entry).value());
    else
      errors.push_back({folder, entry.error().text});
  }
  if (places.zarvo_dir) {
    // Holds the ids of pets that loaded. A library folder that failed to load therefore does not
    // hide the zarvo pet with its id.
    std::vector<std::string> library_ids;
    for (const auto& [key, entry] : pets) library_ids.push_back(entry.id);
    for (const fs::path& folder : list_pet_folders(*places.zarvo_dir)) {
      struct stat st {};
      // A zarvo folder without the file is passed over in silence, not reported as an error.
      if (::stat((folder / "pet.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string key = zarvo_pet_key(folder);
      // Tested before loading, so a hidden pet costs no analysis and leaves no error.
      if (is_hidden(hidden_zarvo, key)) continue;
      LibResult<LibraryEntry> entry = load_pet_guarded(folder, places.zarvo_cache_dir / key, key, PetSource::Zarvo);
      if (!entry) {
        errors.push_back({folder, entry.error().text});
        continue;
      }
      // The library's copy wins.
      if (std::find(library_ids.begin(), library_ids.end(), entry->id) != library_ids.end()) continue;
      // Only library ids are checked above, so two zarvo folders with the same id both stay, each
      // under its own key.
      pets.insert_or_assign(std::move(key), std::move(entry).value());
    }
  }
  return {std::move(pets), std::move(errors), std::move(leftovers)};
}

// With the library's lock held, so that an import cannot begin a staging folder meanwhile; one that
// fails is tried again at the next scan.
void take_in(PetLibrary& library, Scanned scanned) {
  std::error_code ignored;
  // `staging_busy` is read now, under the lock, and not when the folder was listed. A staging
  // folder renamed into place since then no longer exists under the old name, and remove_all does
  // nothing for it.
  for (const fs::path& folder : scanned.leftovers)
    if (!library.staging_busy.contains(folder.filename().native())) fs::remove_all(folder, ignored);
  // Destroys the old entries and with them any pointer from find_pet. `edits` stays as it is,
  // since it counts changes made outside a scan.
  library.pets = std::move(scanned.pets);
  library.errors = std::move(scanned.errors);
}

// Ranges of different length are unequal, so an added or removed pet counts as a change, and so
// does a new order. Scan errors are not compared.
bool same_listing(const std::vector<LibraryEntry>& before, const std::vector<LibraryEntry>& after) {
  return std::equal(before.begin(), before.end(), after.begin(), after.end(), same_public_fields);
}

}  // namespace

// Takes no lock itself; a caller sharing the library must hold it for the whole call, sheet
// analysis included.
void scan_library(PetLibrary& library, const std::vector<std::string>& hidden_zarvo) {
  take_in(library, scan_places(places_of(library), hidden_zarvo));
}

// Call it without the library lock. `one_scan` is taken first and the library lock second, so a
// caller already holding the latter could deadlock with a scan under way.
RescanOutcome rescan_library(Guarded<PetLibrary>& guarded, const std::vector<std::string>& hidden_zarvo) {
  // One scan at a time: a second one waits, then finds the analyses made and is quick.
  static std::mutex one_scan;
  std::lock_guard scanning(one_scan);
  // If `edits` was 5 at the start and is 6 after the scan, the result may lack that change and is
  // dropped. This happens for attempts 0 and 1; attempt 2 scans once more under the lock, where
  // nothing can change, so the loop ends after four scans at most.
  for (int attempt = 0;; ++attempt) {
    ScanPlaces places;
    std::uint64_t edits = 0;
    {
      auto library = guarded.lock();
      places = places_of(*library);
      edits = library->edits;
    }
    Scanned scanned = scan_places(places, hidden_zarvo);
    auto library = guarded.lock();
    // Edited all the while: the last try holds the lock, and finds every analysis made by now.
    if (library->edits != edits && attempt < 2) continue;
    if (library->edits != edits) scanned = scan_places(places_of(*library), hidden_zarvo);
    // Taken after the scan and under the same lock as the swap, so an import finished during the
    // scan is already in it and is not reported as a change found by the scan.
    const std::vector<LibraryEntry> before = list_library_sorted(*library);
    take_in(*library, std::move(scanned));
    return {!same_listing(before, list_library_sorted(*library)), library->errors, library->pets.size()};
  }
}

// Loads the named pets that are not in the library yet, without holding the lock while reading.
// Pets that cannot be found or loaded are left out silently; `errors` and leftover folders are for
// a scan to handle.
void load_named_pets(Guarded<PetLibrary>& guarded, const std::vector<std::string>& named,
                     const std::vector<std::string>& hidden_zarvo) {
  ScanPlaces places;
  std::vector<std::string> keys;
  {
    auto library = guarded.lock();
    places = places_of(*library);
    for (const std::string& key : named)
      if (!library->pets.contains(key)) keys.push_back(key);
  }
  if (keys.empty()) return;
  const auto wanted = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  std::map<std::string, LibraryEntry> found;
  for (const std::string& key : keys) {
    if (!key.starts_with("l_")) continue;
    // "l_Mimi" gives "Mimi". The keys "l_", "l_.x" and "l_a/b" are passed over below, as none can
    // name a folder that a scan would list.
    const std::string name = key.substr(2);
    // Only a plain folder of the pets folder, as the scan would take it.
    if (name.empty() || name.starts_with('.') || name.find('/') != std::string::npos || lossy_utf8(name) != name)
      continue;
    const fs::path folder = places.pets_dir / name;
    struct stat st {};
    // lstat does not follow links, which matches list_pet_folders: a link to a folder is no pet
    // here either.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const fs::path spare = places.spare_cache_dir.empty() ? fs::path() : places.spare_cache_dir / name;
    if (LibResult<LibraryEntry> entry = load_pet_guarded(folder, folder / ".tumbleden", key, PetSource::Library, spare))
      found.insert_or_assign(key, std::move(entry).value());
  }
  // A zarvo key cannot be turned back into a path, so each zarvo folder has to be hashed and
  // compared. That walk is skipped when no such key is missing.
  const bool any_zarvo = std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return k.starts_with("z_"); });
  if (places.zarvo_dir && any_zarvo) {
    for (const fs::path& folder : list_pet_folders(*places.zarvo_dir)) {
      std::string key = zarvo_pet_key(folder);
      if (!wanted(key) || is_hidden(hidden_zarvo, key)) continue;
      struct stat st {};
      if (::stat((folder / "pet.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (LibResult<LibraryEntry> entry = load_pet_guarded(folder, places.zarvo_cache_dir / key, key, PetSource::Zarvo))
        found.insert_or_assign(std::move(key), std::move(entry).value());
    }
  }
  auto library = guarded.lock();
  // What an import or a scan put there meanwhile is newer.
  for (auto& [key, entry] : found) library->pets.try_emplace(key, std::move(entry));
}

// `before` is a list of copies, so it survives the scan replacing the map. Locking is left to the
// caller, as in scan_library.
bool rescan_library_changed(PetLibrary& library, const std::vector<std::string>& hidden_zarvo) {
  const std::vector<LibraryEntry> before = list_library_sorted(library);
  scan_library(library, hidden_zarvo);
  return !same_listing(before, list_library_sorted(library));
}

}  // namespace tumbleden::library
