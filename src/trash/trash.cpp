/*
 * Keeps the pets a user has thrown away until they are restored, deleted or expire. A book of JSON
 * entries, shared under the trash lock, says what each pet was; a library pet's folder lies in the
 * trash folder under its entry's id, while a zarvo pet is only hidden. Moving in writes the entry
 * first and the folder second, then clears the library, game and settings. Restoring and deleting
 * claim an entry through a busy mark, work on the folder, and take the entry out last. The
 * start-up check brings book and folder back into step after a stop in between.
 */
#include "trash/trash.hpp"
#include "trash/moves.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/encoding.hpp"
#include "base/log.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "library/collections.hpp"
#include "library/edit.hpp"
#include "library/import.hpp"
#include "library/sheet.hpp"
#include "quest/app.hpp"
#include "quest/gear.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Ids of entries a restore or a delete is working on; only touched under the trash lock.
std::set<std::string, std::less<>>& busy_ids() {
  // The transparent std::less<> lets contains() look up a string_view without building a string.
  static std::set<std::string, std::less<>> ids;
  return ids;
}

// Also the answer for an entry that is there but busy, since BusyMark::take doesn't tell the two
// apart.
constexpr std::string_view kGoneText = "That pet isn't in the Trash any more.";
constexpr std::string_view kFolderGoneText = "That pet's folder is gone from the Trash.";

// A missing key, a value of another type and a non-object all give "", so callers can't tell these
// from a stored empty string. An empty id then fails is_plain_folder_name.
std::string text_or_empty(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An entry without a usable time counts as deleted at 0, so it expires kTrashKeepSeconds after the
// epoch and the next purge takes it.
std::uint64_t deleted_at(const Json& entry) {
  auto it = entry.find("deletedAt");
  return it != entry.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// Whatever isn't exactly "zarvo", a missing source included, is handled as a library pet with a
// folder.
bool is_zarvo(const Json& entry) { return text_or_empty(entry, "source") == "zarvo"; }

// The type is tested first because get() would quietly convert a negative or fractional number.
bool fits_u32(const Json& v) {
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

// Goes through the game's own writer and back, so the stored hero has the form the game writes. A
// failure in either step gives null, which later reads as an entry without a hero.
Json hero_json(const game::Hero& hero) {
  Result<std::string> text = game::write_hero_pretty(hero);
  if (!text) return nullptr;
  Result<Json> doc = json::parse_strict(*text);
  return doc ? std::move(doc).value() : Json(nullptr);
}

// Sets all twelve keys in the order of kTrashEntryKeys, so a caller that fills one in afterwards
// replaces a value and doesn't add a key.
Json fresh_entry(std::string id, std::string key, std::string name, std::string_view source, std::uint64_t when,
                 Json folder) {
  Json e = Json::object();
  e["id"] = std::move(id);
  e["key"] = std::move(key);
  e["name"] = std::move(name);
  e["source"] = source;
  e["deletedAt"] = when;
  e["folder"] = std::move(folder);
  e["collection"] = nullptr;
  e["scale"] = nullptr;
  e["lane"] = nullptr;
  e["hero"] = nullptr;
  e["worn"] = Json::array();
  e["rebirths"] = nullptr;
  return e;
}

// The result is never null: a missing list is created and a value of another type is replaced by
// an empty one. It points into the book, so it may be used only while the trash lock is held.
Json* entries_of(TrashBook& book) {
  Json& entries = book.fields["entries"];
  if (!entries.is_array()) entries = Json::array();
  return &entries;
}

// The reading counterpart of entries_of: it changes nothing, and with a repeated id the first
// entry wins. The pointer holds only while the lock is held and the list isn't changed.
const Json* find_in(const TrashBook& book, std::string_view id) {
  auto entries = book.fields.find("entries");
  if (entries == book.fields.end() || !entries->is_array()) return nullptr;
  for (const Json& e : *entries)
    if (e.is_object() && text_or_empty(e, "id") == id) return &e;
  return nullptr;
}

// Hands out a copy, so the caller can go on using the entry after the lock is released.
std::optional<Json> find_trash_entry(AppState& state, std::string_view id) {
  auto trash = state.trash.lock();
  const Json* e = find_in(*trash, id);
  return e ? std::optional<Json>(*e) : std::nullopt;
}

// Takes the entry out of the book and hands trash.json to the saver (under the lock, so saves keep
// their order); false when it was gone already.
bool take_trash_entry(AppState& state, std::string_view id) {
  auto trash = state.trash.lock();
  Json* entries = entries_of(*trash);
  auto it = std::find_if(entries->begin(), entries->end(),
                         [&](const Json& e) { return e.is_object() && text_or_empty(e, "id") == id; });
  if (it == entries->end()) return false;
  entries->erase(it);
  write_trash_file(state.paths.trash, *trash);
  return true;
}

// Takes the trash lock itself, so it is called only after the caller's own locked block has ended.
void save_trash_book(AppState& state) {
  auto trash = state.trash.lock();
  write_trash_file(state.paths.trash, *trash);
}

// Marks an entry as being restored or deleted for as long as this lives, so that no other restore or
// delete works on its folder meanwhile; none when it is gone or already busy.
class BusyMark {
 public:
  // Look-up and claim happen under one lock, so of two callers for the same id only one gets the
  // entry. The copy returned stays usable after the entry has left the book.
  static std::optional<Json> take(AppState& state, std::string_view id, std::optional<BusyMark>& mark) {
    auto trash = state.trash.lock();
    const Json* e = find_in(*trash, id);
    if (!e || busy_ids().contains(id)) return std::nullopt;
    busy_ids().emplace(id);
    // The constructor takes no lock, so the mark can be made while the trash lock is held here.
    mark.emplace(state, std::string(id));
    return *e;
  }
  BusyMark(AppState& state, std::string id) : state_(state), id_(std::move(id)) {}
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;
  // Frees the id on every way out of a restore or delete, failures included. It takes the trash
  // lock, so a mark must not end in a block that still holds it.
  ~BusyMark() {
    auto trash = state_.trash.lock();
    busy_ids().erase(id_);
  }

 private:
  AppState& state_;
  std::string id_;
};

// The generic category makes these codes comparable with std::errc, which restore_library_folder
// relies on to recognise a taken name.
std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

// A rename that never replaces what is at the target.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  // With the flag, the kernel checks the target and moves the folder in one step.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Saved at once, because the calls below may overwrite errno.
  const int e = errno;
  // File systems without the flag: the plain rename, after one more look.
  if (e == EINVAL || e == ENOSYS) {
    std::error_code ec;
    // A plain rename would replace an empty folder at the target without an error, hence the look
    // first. symlink_status also sees a dangling link, which exists(to) would report as nothing.
    if (fs::exists(fs::symlink_status(to, ec))) return errno_code(EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return errno_code(errno);
  }
  return errno_code(e);
}

std::error_code remove_folder(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);  // a link itself, never what it points to
  return ec;
}

// Size, lane and collection as they were when the pet left.
void restore_pet_settings(Settings& settings, const std::string& key, const Json& entry) {
  // The stored number is clamped because the book's reader accepts a number of any size.
  if (auto scale = entry.find("scale"); scale != entry.end())
    if (std::optional<double> s = json::as_double(*scale)) settings.pet_scales[key] = clamp_pet_scale(*s);
  if (auto lane = entry.find("lane"); lane != entry.end() && !lane->is_null())
    if (Result<Lane> l = read_lane(*lane)) settings.pet_lanes[key] = *l;
  const std::string collection = text_or_empty(entry, "collection");
  if (collection.empty()) return;
  // The pet goes back only into a collection that still exists; if it was deleted meanwhile, the
  // pet is restored without one.
  for (const Collection& c : settings.collections)
    if (c.id == collection) {
      library::assign_pet_to_collection(settings.collections, key, collection);
      return;
    }
}

// The hero back with what the stock and the bag still hold; true when the game changed.
bool restore_hero(game::GameState& game, const std::string& key, const Json& entry) {
  // An entry put in the book by hand (tests, older files taken as they were) may lack "worn".
  static const Json kNoneWorn = Json::array();
  const auto found = entry.find("worn");
  const Json& worn = found != entry.end() ? *found : kNoneWorn;
  std::optional<game::Hero> hero = hero_for_trash_entry(entry, game.rebirths);
  // With neither a hero nor worn items there is nothing to give back, and the caller then skips
  // saving the game.
  if (!hero && (!worn.is_array() || worn.empty())) return false;
  bool changed = false;
  if (hero) {
    // Gear is filled from the bag by id further down, so an item that has left the bag since isn't
    // created a second time.
    hero->gear = {};
    const auto sockets = hero->stones;
    hero->stones = {};
    // Each stone is paid for from the stock again. If socket 1 held size 3 and stones[1][2] is 2,
    // the stock drops to 1 and the socket gets its 3; if the stock is 0, the socket stays empty.
    for (std::size_t k = 0; k < sockets.size(); ++k) {
      const std::uint8_t g = sockets[k];
      // Size 0 is an empty socket, and it or a size above kStoneSizes would index outside the
      // stock at g - 1.
      if (g == 0 || g > game::kStoneSizes) continue;
      std::uint32_t& stock = game.stones[k][g - 1];
      if (stock == 0) continue;
      --stock;
      hero->stones[k] = g;
    }
    game.heroes.insert_or_assign(key, *hero);
    changed = true;
  }
  if (worn.is_array())
    for (const Json& w : worn) {
      if (!w.is_number_unsigned()) continue;
      const auto id = w.get<std::uint32_t>();
      auto item = std::find_if(game.bag.begin(), game.bag.end(), [&](const game::Item& i) { return i.id == id; });
      if (item == game.bag.end()) continue;
      // Items without a stored hero still get a wearer: a default hero is made, but only once one
      // of the items is found in the bag.
      game::Hero& wearer = game.heroes.try_emplace(key).first->second;
      changed = true;
      std::optional<game::Item>& slot = wearer.gear[item->slot];
      // An item whose slot is taken stays in the bag, so of two listed items for one slot the
      // first is worn.
      if (slot) continue;
      // Copied before the erase, which invalidates the iterator.
      slot = *item;
      game.bag.erase(item);
    }
  return changed;
}

// Sets the manifest's "id" to the folder's new name, written as the library's own pet.json edits
// write it (every key and number as read, keys sorted).
library::LibResult<void> rewrite_manifest_id(const fs::path& folder, const std::string& name) {
  using library::LibraryError;
  library::LibResult<std::string> bytes = library::read_manifest_bytes(folder);
  if (!bytes) return bytes.error();
  library::LibResult<Json> tree = library::parse_pet_json_tree(*bytes);
  if (!tree) return tree.error();
  // A tree of null is treated as an empty manifest, which then holds just the id.
  if (tree->is_null()) *tree = Json::object();
  if (!tree->is_object()) return LibraryError::json("pet.json is not a JSON object");
  (*tree)["id"] = name;
  Result<std::string> text = json::to_pretty_sorted(*tree);
  if (!text) return LibraryError::json(text.error());
  if (Result<void> r = library::write_cache_file(folder, "pet.json", *text); !r) return LibraryError::io(r.error());
  return {};
}

// The library way of a restore, under the library lock: the folder back under a free name, the
// manifest's id matched to a new name, the pet loaded. Answers the new key.
library::LibResult<std::string> restore_library_folder(AppState& state, std::string_view id, const Json& entry) {
  using library::LibraryError;
  std::string wanted = text_or_empty(entry, "folder");
  // A null folder, as stored for a name that isn't UTF-8, falls back to the entry's id, the name
  // the folder has in the trash.
  if (!is_plain_folder_name(wanted)) wanted = std::string(id);

  // Held until the return, so the folder's move, its loading and the new place in the pet map are
  // one step for everyone else who takes this lock.
  auto library = state.library.lock();
  const fs::path source = state.paths.trash_dir / std::string(id);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return LibraryError::invalid(std::string(kFolderGoneText));
  fs::create_directories(library->pets_dir, ec);
  if (ec) return LibraryError::io(ec);

  std::string name = wanted;
  // The first round tries the wanted name itself. With "fox" and "fox-2" taken, the rounds try
  // "fox", "fox-2" and then "fox-3", which is used.
  for (unsigned n = 2;; ++n) {
    const fs::path target = library->pets_dir / name;
    std::error_code seen;
    // Something there, even a dangling link, takes the name.
    if (!fs::exists(fs::symlink_status(target, seen))) {
      std::error_code moved = trash_file_ops().rename(source, target);
      if (!moved) break;
      // A target that appeared after the look counts as taken and the next name is tried; another
      // error would repeat for every name, so it ends the restore.
      if (moved != std::errc::file_exists && moved != std::errc::directory_not_empty) return LibraryError::io(moved);
    }
    name = fmt::format("{}-{}", wanted, n);
  }
  const fs::path folder = library->pets_dir / name;
  // Under its old name the folder keeps its pet.json untouched.
  if (name != wanted)
    if (library::LibResult<void> r = rewrite_manifest_id(folder, name); !r) return r.error();

  // Library keys are "l_" plus the folder name; move_pet_to_trash cuts the same two characters off
  // again.
  std::string key = "l_" + name;
  library::LibResult<library::LibraryEntry> loaded =
      library::load_pet(folder, folder / ".tumbleden", key, library::PetSource::Library,
                        library::spare_cache_folder(*library, name));
  if (!loaded) return loaded.error();
  library->pets.insert_or_assign(key, std::move(*loaded));
  ++library->edits;
  return key;
}

}  // namespace

// ---- the book ---------------------------------------------------------------------------------

Result<Json> parse_trash_entry(const Json& value) {
  // Both forms are brought to one table of pointers in key order, so the checks below go by
  // position: 3 is "source", 4 "deletedAt", 7 "scale", 9 "hero", 10 "worn". A null pointer means
  // absent, and unknown object keys are dropped.
  std::array<const Json*, kTrashEntryKeys.size()> v{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kTrashEntryKeys.size(); ++i)
      if (auto it = value.find(kTrashEntryKeys[i]); it != value.end()) v[i] = &*it;
  } else if (value.is_array()) {
    if (value.size() > kTrashEntryKeys.size())
      return make_error(fmt::format("a trash entry has at most {} values", kTrashEntryKeys.size()));
    for (std::size_t i = 0; i < value.size(); ++i) v[i] = &value[i];
  } else {
    return make_error("invalid type: " + json::describe(value) + ", expected a trash entry");
  }
  // Reads through v[i], so it may be called only for a value that is present.
  const auto wrong = [&](std::size_t i, std::string_view expected) {
    return make_error(fmt::format("`{}`: invalid type: {}, expected {}", kTrashEntryKeys[i], json::describe(*v[i]),
                                  expected));
  };
  // The first five keys are required, and for them a null counts as missing.
  for (std::size_t i = 0; i < 5; ++i)
    if (!v[i] || v[i]->is_null()) return make_error(fmt::format("missing field `{}`", kTrashEntryKeys[i]));
  for (std::size_t i = 0; i < 3; ++i)
    if (!v[i]->is_string()) return wrong(i, "a string");
  if (*v[3] != "library" && *v[3] != "zarvo") return wrong(3, "\"library\" or \"zarvo\"");
  if (!v[4]->is_number_unsigned()) return wrong(4, "u64");
  const auto null_or = [&](std::size_t i) { return !v[i] || v[i]->is_null(); };
  for (std::size_t i : {5u, 6u})
    if (!null_or(i) && !v[i]->is_string()) return wrong(i, "a string or null");
  if (!null_or(7) && !v[7]->is_number()) return wrong(7, "a number or null");
  if (!null_or(8) && !read_lane(*v[8])) return wrong(8, "\"bottom\", \"top\" or \"notch\"");
  Json hero = nullptr;
  if (!null_or(9)) {
    // A hero the game can't parse fails the whole entry; a good one is stored as the game writes
    // it, not as it was read.
    Result<game::Hero> h = game::parse_hero(*v[9]);
    if (!h) return make_error("`hero`: " + h.error());
    hero = hero_json(*h);
  }
  Json worn = Json::array();
  // A missing list becomes an empty one, but unlike the other optional keys an explicit null is
  // refused here.
  if (v[10]) {
    if (!v[10]->is_array()) return wrong(10, "a sequence");
    for (const Json& w : *v[10]) {
      if (!fits_u32(w)) return make_error("`worn`: invalid value: " + json::describe(w) + ", expected u32");
      worn.push_back(w.get<std::uint32_t>());
    }
  }
  if (!null_or(11) && !fits_u32(*v[11])) return wrong(11, "u32 or null");

  Json e = Json::object();
  // Builds the entry anew, so the key order doesn't depend on the input. A scale is stored as a
  // double: 1 comes out as 1.0.
  for (std::size_t i = 0; i < kTrashEntryKeys.size(); ++i) {
    const std::string key(kTrashEntryKeys[i]);
    if (i == 9)
      e[key] = std::move(hero);
    else if (i == 10)
      e[key] = std::move(worn);
    else if (i == 7 && !null_or(i))
      e[key] = v[i]->get<double>();
    else
      e[key] = null_or(i) ? Json(nullptr) : *v[i];
  }
  return e;
}

Result<TrashBook> parse_trash_book(std::string_view bytes) {
  // Only spaces, tabs and line breaks may come before the value (no byte-order mark).
  const std::size_t start = bytes.find_first_not_of(" \t\r\n");
  // Empty or blank input passes this test and is left to the strict parser below.
  if (start != std::string_view::npos && bytes[start] != '{' && bytes[start] != '[')
    return make_error("expected a trash book: an object or an array");
  Result<Json> doc = json::parse_strict(bytes);
  if (!doc) return make_error(doc.error());
  const Json* list = nullptr;
  if (doc->is_object()) {
    if (auto it = doc->find("entries"); it != doc->end()) list = &*it;
  } else if (doc->is_array()) {
    // The array form holds the entry list as its single element: [[a, b]] is a book of two entries
    // and [] an empty one, while [a, b] is refused.
    if (doc->size() > 1) return make_error("invalid length: a trash book array holds one element");
    if (!doc->empty()) list = &(*doc)[0];
  } else {
    return make_error("invalid type: " + json::describe(*doc) + ", expected a trash book");
  }
  TrashBook book;
  if (!list) return book;
  if (!list->is_array()) return make_error("`entries`: invalid type: " + json::describe(*list) + ", expected a sequence");
  Json entries = Json::array();
  for (std::size_t i = 0; i < list->size(); ++i) {
    Result<Json> e = parse_trash_entry((*list)[i]);
    // One bad entry refuses the whole book; the index in the message counts from 0.
    if (!e) return make_error(fmt::format("entry {}: {}", i, e.error()));
    entries.push_back(std::move(e).value());
  }
  book.fields["entries"] = std::move(entries);
  return book;
}

// Passes the saver the book together with its own reader as the read-back check, so a change to
// what is written must stay readable by parse_trash_book. The write may still be pending on
// return; persist::wait_for_saver waits for it.
void write_trash_file(const fs::path& path, const TrashBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_trash_book));
}

bool is_plain_folder_name(std::string_view name) {
  // A NUL would cut the path short at the system call and name another folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

namespace {

// In bytes: a manifest of exactly 65536 is still read, one of 65537 is not.
constexpr std::size_t kManifestLimit = 65536;

// An adopted folder's pet.json; missing, unreadable, oversized or broken ones give an empty document.
Json read_adopted_manifest(const fs::path& path) {
  // O_NOFOLLOW refuses a pet.json that is a link, and O_NONBLOCK keeps a named pipe from holding
  // up the start while it waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Json::object();
  struct stat st {};
  std::string bytes;
  // Asks the opened descriptor, not the path, so the file tested is the file read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok) {
    char buf[16384];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    // Tested after each chunk, so a huge file costs at most one buffer beyond the limit.
    if (bytes.size() > kManifestLimit) ok = false;
  }
  ::close(fd);
  if (!ok) return Json::object();
  Result<Json> doc = json::parse_strict(bytes);
  return doc ? std::move(doc).value() : Json::object();
}

}  // namespace

bool check_trash_at_start(Json& book, const fs::path& trash_dir, std::uint64_t now) {
  if (!book.is_object()) book = Json::object();
  Json& entries = book["entries"];
  bool changed = false;
  if (!entries.is_array()) {
    // Filling in a missing list doesn't count as a change, but replacing a value of the wrong type
    // does.
    changed = !entries.is_null();
    entries = Json::array();
  }

  Json kept = Json::array();
  std::vector<std::string> ids;
  for (Json& e : entries) {
    const std::string id = text_or_empty(e, "id");
    // Of entries with the same id only the first is kept, since they would share one folder.
    bool keep = e.is_object() && is_plain_folder_name(id) &&
                std::find(ids.begin(), ids.end(), id) == ids.end();
    if (keep && !is_zarvo(e)) {
      std::error_code ec;
      keep = fs::is_directory(trash_dir / id, ec);
    }
    if (!keep) {
      changed = true;
      continue;
    }
    // Collected for two uses: to spot repeated ids here and to tell below which folders already
    // have an entry.
    ids.push_back(id);
    kept.push_back(std::move(e));
  }
  entries = std::move(kept);

  std::error_code ec;
  // A trash folder that doesn't exist sets the error, and the loop doesn't run.
  fs::directory_iterator it(trash_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_utf8(name) || !is_plain_folder_name(name)) continue;
    // A link is not adopted: the trash may later delete what an adopted folder holds.
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) continue;
    const Json manifest = read_adopted_manifest(it->path() / "pet.json");
    const std::string manifest_id = text_or_empty(manifest, "id");
    // The folder's name on disk becomes the entry's id, the manifest's id the name to restore to.
    // A folder "a1b2" whose manifest says "fox" gets id "a1b2" and key "l_fox"; without a usable
    // id the key is "l_a1b2".
    const std::string folder = is_plain_folder_name(manifest_id) ? manifest_id : name;
    const bool named = manifest.is_object() && manifest.contains("displayName") && manifest["displayName"].is_string();
    // The time of this start is taken as the deletion time, so an adopted pet gets the full
    // keeping time.
    entries.push_back(fresh_entry(name, "l_" + folder, named ? manifest["displayName"].get<std::string>() : folder,
                                  "library", now, folder));
    ids.push_back(name);
    changed = true;
  }
  return changed;
}

// Records the entry only and moves nothing: a restore looks for the folder under pet.trash_id in
// the trash folder. Settings and hero stay null, so a restore brings back just the folder.
void trash_replaced_pet(shell::App& app, const library::ReplacedPet& pet) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  Json entry = fresh_entry(pet.trash_id, "l_" + pet.folder, pet.name, "library", now_unix_seconds(), pet.folder);
  auto trash = state->trash.lock();
  entries_of(*trash)->push_back(std::move(entry));
  write_trash_file(state->paths.trash, *trash);
}

// ---- moving in --------------------------------------------------------------------------------

library::LibResult<void> move_pet_to_trash(shell::App& app, std::string_view key_view) {
  using library::LibraryError;
  const std::string key(key_view);
  auto state = app.try_state<AppState>();
  if (!state) return LibraryError::not_found(key);

  library::PetSource source;
  std::string name;
  {
    // Each lock in this method is released before the next is taken, so none are nested and no
    // lock order can be broken.
    auto library = state->library.lock();
    const library::LibraryEntry* pet = library::find_pet(*library, key);
    if (!pet) return LibraryError::not_found(key);
    source = pet->source;
    name = pet->display_name;
  }
  const bool zarvo = source == library::PetSource::Zarvo;
  // Drops the "l_" prefix: "l_fox" lies in the folder "fox".
  const std::string folder_name = zarvo ? std::string() : key.substr(2);

  Json collection = nullptr, scale = nullptr, lane = nullptr;
  {
    auto settings = state->settings.lock();
    // Only the first collection that holds the pet is recorded, though the end of this method
    // takes it out of all of them.
    for (const Collection& c : settings->collections)
      if (std::find(c.pets.begin(), c.pets.end(), key) != c.pets.end()) {
        collection = c.id;
        break;
      }
    if (auto s = settings->pet_scales.find(key); s != settings->pet_scales.end()) scale = s->second;
    if (auto l = settings->pet_lanes.find(key); l != settings->pet_lanes.end()) lane = lane_name(l->second);
  }

  Json hero = nullptr, worn = Json::array();
  std::uint32_t rebirths = 0;
  {
    auto game = state->game.lock();
    if (auto h = game->heroes.find(key); h != game->heroes.end()) {
      // Works on a copy, so the game itself stays untouched until the folder has moved. The entry
      // keeps the hero without its gear and lists the items by id.
      game::Hero copy = h->second;
      for (const game::Item& item : game::take_equipped_items(copy)) worn.push_back(item.id);
      hero = hero_json(copy);
    }
    rebirths = game->rebirths;
  }

  // The fresh id also names the folder in the trash, so pets with the same folder name can lie
  // there side by side.
  const std::string id = uuid_hex(random_uuid_v4(), false);
  // A folder name that isn't UTF-8 can't be stored as JSON text and is recorded as null; the
  // restore then uses the id.
  Json entry = fresh_entry(id, key, name, zarvo ? "zarvo" : "library", now_unix_seconds(),
                           !zarvo && is_utf8(folder_name) ? Json(folder_name) : Json(nullptr));
  entry["collection"] = std::move(collection);
  entry["scale"] = std::move(scale);
  entry["lane"] = std::move(lane);
  entry["hero"] = std::move(hero);
  entry["worn"] = std::move(worn);
  entry["rebirths"] = rebirths;
  {
    auto trash = state->trash.lock();
    entries_of(*trash)->push_back(std::move(entry));
    write_trash_file(state->paths.trash, *trash);
  }
  // The entry is on disk before the folder moves: a stop in between leaves an entry without a folder,
  // which the next start drops, never a folder nobody knows of.
  persist::wait_for_saver();

  // Restoring takes the key off this list again and rescans the library with it.
  if (zarvo) state->settings.lock()->hidden_zarvo.push_back(key);

  std::optional<LibraryError> failure;
  {
    auto library = state->library.lock();
    // Looked up a second time because the lock was released after the first look and the pet may
    // have gone meanwhile.
    if (!library::find_pet(*library, key)) {
      failure = LibraryError::not_found(key);
    } else if (!zarvo) {
      std::error_code ec;
      fs::create_directories(state->paths.trash_dir, ec);
      if (!ec) ec = trash_file_ops().rename(library->pets_dir / folder_name, state->paths.trash_dir / id);
      if (ec) failure = LibraryError::io(ec);
    }
    if (!failure) {
      library->pets.erase(key);
      ++library->edits;
    }
  }
  // Undoes the entry and the hiding. Game and settings haven't been touched yet, so nothing else
  // needs putting back.
  if (failure) {
    {
      auto trash = state->trash.lock();
      Json* entries = entries_of(*trash);
      // Searched anew by id, since the list may have changed while the lock was released.
      auto it = std::find_if(entries->begin(), entries->end(), [&](const Json& e) { return text_or_empty(e, "id") == id; });
      if (it != entries->end()) entries->erase(it);
    }
    if (zarvo) std::erase(state->settings.lock()->hidden_zarvo, key);
    save_trash_book(*state);
    return *failure;
  }

  bool game_moved = false;
  {
    auto game = state->game.lock();
    // Read before anything is removed: a hero without items also counts as a change to the game.
    // Items and stones must go back before the erase, because both calls find the hero by its key.
    const bool had_hero = game->heroes.contains(key);
    game_moved = !game::unequip_hero_to_bag(*game, key).empty() || had_hero;
    game::refund_hero_stones(*game, key);
    game->heroes.erase(key);
    // Party and reserve name heroes by key and would otherwise point to one that no longer exists.
    std::erase(game->party, key);
    if (game->reserve == key) game->reserve.reset();
  }
  // Called once the game lock is released.
  if (game_moved) game::save_and_emit_game_changed(app);

  {
    auto settings = state->settings.lock();
    // The values are kept in the entry, from which restore_pet_settings puts them back.
    settings->pet_scales.erase(key);
    settings->pet_lanes.erase(key);
    for (Collection& c : settings->collections) std::erase(c.pets, key);
  }
  return {};
}

// ---- the list -----------------------------------------------------------------------------------

game::Hero reset_hero_for_rebirth(const game::Hero& hero) {
  game::Hero fresh = hero;
  fresh.level = 1;
  fresh.tier = 0;
  fresh.train = {};
  return fresh;
}

std::optional<game::Hero> hero_for_trash_entry(const Json& entry, std::uint32_t rebirths) {
  auto stored = entry.find("hero");
  if (stored == entry.end() || stored->is_null()) return std::nullopt;
  Result<game::Hero> hero = game::parse_hero(*stored);
  if (!hero) return std::nullopt;
  // An entry without a count gives the hero as stored. With a count of 2, the hero comes back
  // unchanged at 2 rebirths and as the reset copy at 3.
  auto then = entry.find("rebirths");
  if (then == entry.end() || then->is_null() || (then->is_number_unsigned() && then->get<std::uint64_t>() == rebirths))
    return *hero;
  return reset_hero_for_rebirth(*hero);
}

std::vector<Json> list_trash(shell::App& app) {
  std::vector<Json> items;
  auto state = app.try_state<AppState>();
  if (!state) return items;
  // Read in a statement of its own, so the game lock is released before the trash lock is taken.
  const std::uint32_t rebirths = state->game.lock()->rebirths;
  Json entries;
  {
    auto trash = state->trash.lock();
    // Copied so that parsing the heroes doesn't hold up others who need the book.
    entries = *entries_of(*trash);
  }
  items.reserve(entries.size());
  // New entries are appended to the book, so walking it backwards lists the latest first.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (!e->is_object()) continue;
    const std::string id = text_or_empty(*e, "id");
    const std::optional<game::Hero> hero = hero_for_trash_entry(*e, rebirths);
    Json item = Json::object();
    item["id"] = id;
    item["key"] = text_or_empty(*e, "key");
    item["name"] = text_or_empty(*e, "name");
    item["source"] = text_or_empty(*e, "source");
    // Worked out from the deletion time on each listing; the book stores no expiry.
    item["expiresAt"] = trash_expiry(deleted_at(*e));
    item["thumbUrl"] = "tumbleden://localhost/thumb/t_" + percent_encode_segment(id);
    item["level"] = hero ? Json(hero->level) : Json(nullptr);
    item["tier"] = hero ? Json(hero->tier) : Json(nullptr);
    items.push_back(std::move(item));
  }
  return items;
}

Json encode_trash_list(const std::vector<Json>& items) { return Json(items); }

// Gives the place where the picture belongs, without checking that a file is there. Only ids found
// in the book get a path.
std::optional<fs::path> trash_thumbnail_path(shell::App& app, std::string_view id) {
  auto state = app.try_state<AppState>();
  if (!state) return std::nullopt;
  std::optional<Json> entry = find_trash_entry(*state, id);
  if (!entry || !is_plain_folder_name(id)) return std::nullopt;
  if (is_zarvo(*entry)) {
    // Only a real zarvo key names a cache folder: anything else could lead out of it.
    const std::string key = text_or_empty(*entry, "key");
    // Fourteen characters are "z_" and twelve lower-case hex digits, as in "z_0123456789ab".
    if (key.size() != 14 || !key.starts_with("z_") ||
        key.find_first_not_of("0123456789abcdef", 2) != std::string::npos)
      return std::nullopt;
    fs::path cache = state->library.lock()->zarvo_cache_dir;
    // Without the library's cache folder the path would be relative to wherever the program runs.
    if (cache.empty()) return std::nullopt;
    return cache / key / "thumb.png";
  }
  return state->paths.trash_dir / std::string(id) / ".tumbleden" / "thumb.png";
}

// ---- restoring ----------------------------------------------------------------------------------

library::LibResult<std::string> restore_from_trash(shell::App& app, std::string_view id) {
  using library::LibraryError;
  auto state = app.try_state<AppState>();
  if (!state) return LibraryError::invalid(std::string(kGoneText));
  std::optional<BusyMark> mark;
  // The claim lasts until this method returns, so a delete or purge meanwhile passes the entry
  // over.
  std::optional<Json> entry = BusyMark::take(*state, id, mark);
  if (!entry) return LibraryError::invalid(std::string(kGoneText));

  std::string key;
  if (is_zarvo(*entry)) {
    key = text_or_empty(*entry, "key");
    std::vector<std::string> hidden;
    {
      auto settings = state->settings.lock();
      std::erase(settings->hidden_zarvo, key);
      // The list is copied so that the settings lock is released before the library lock is taken.
      hidden = settings->hidden_zarvo;
    }
    bool back = false;
    {
      auto library = state->library.lock();
      library::rescan_library_changed(*library, hidden);
      back = library::find_pet(*library, key) != nullptr;
    }
    // The rescan didn't find the pet, so there is nothing left to restore and the entry goes as
    // well.
    if (!back) {
      take_trash_entry(*state, id);
      return LibraryError::invalid(fmt::format("“{}” is no longer in ~/.zarvo/pets.", text_or_empty(*entry, "name")));
    }
  } else {
    library::LibResult<std::string> restored = restore_library_folder(*state, id, *entry);
    if (!restored) return restored.error();
    key = std::move(*restored);
  }

  // The entry leaves only after the pet is back. A stop in between leaves an entry without a
  // folder, which check_trash_at_start drops.
  take_trash_entry(*state, id);
  // Uses the new key: a pet restored as "l_fox-2" gets its size, lane and hero under that name.
  restore_pet_settings(*state->settings.lock(), key, *entry);
  bool game_changed = false;
  {
    auto game = state->game.lock();
    game_changed = restore_hero(*game, key, *entry);
  }
  if (game_changed) game::save_and_emit_game_changed(app);
  return key;
}

// ---- deleting -----------------------------------------------------------------------------------

std::uint64_t trash_expiry(std::uint64_t deleted) {
  // Compares by subtraction so the sum can't wrap: a deletion time of UINT64_MAX expires at
  // UINT64_MAX and not at a small number the purge would take as long past.
  return deleted > UINT64_MAX - kTrashKeepSeconds ? UINT64_MAX : deleted + kTrashKeepSeconds;
}

// An entry that is gone or busy counts as success, so deleting twice does no harm.
library::LibResult<void> delete_from_trash(shell::App& app, std::string_view id) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  // An entry a restore is working on is as good as gone: its folder may be on its way back.
  std::optional<BusyMark> mark;
  std::optional<Json> entry = BusyMark::take(*state, id, mark);
  if (!entry) return {};
  if (!is_zarvo(*entry)) {
    // The id names the folder under the trash folder; anything but a plain name never reaches the disk.
    if (!is_plain_folder_name(id))
      return library::LibraryError::invalid("That pet's name in the Trash isn't a folder name.");
    // A zarvo pet has no folder here: its entry goes and it stays hidden.
    const fs::path folder = state->paths.trash_dir / std::string(id);
    std::error_code ec;
    // Looks at the path itself without following a link. A folder that is already gone isn't an
    // error, and its entry can still be removed.
    const auto status = fs::symlink_status(folder, ec);
    if (!ec && status.type() != fs::file_type::not_found)
      if (std::error_code removed = trash_file_ops().remove_all(folder)) return library::LibraryError::io(removed);
  }
  // Reached only when no removal error was reported; after one, the entry stays in the book and a
  // later purge can try again.
  take_trash_entry(*state, id);
  return {};
}

bool purge_expired_trash(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  const std::uint64_t now = now_unix_seconds();
  // The ids are collected first because delete_from_trash takes the trash lock itself and changes
  // the list being walked.
  std::vector<std::string> due;
  {
    auto trash = state->trash.lock();
    for (const Json& e : *entries_of(*trash))
      if (e.is_object() && now >= trash_expiry(deleted_at(e))) due.push_back(text_or_empty(e, "id"));
  }
  bool went = false;
  for (const std::string& id : due) {
    library::LibResult<void> r = delete_from_trash(app, id);
    if (r) {
      went = true;
    } else {
      // A failure doesn't stop the loop: the entry stays due, and the next purge tries it again.
      log::warn("tumbleden_lib::trash", "couldn't empty a pet from the Trash yet: {}", r.error().text);
    }
  }
  return went;
}

// Goes on past failures, so one stuck folder doesn't keep the rest; only the first error's text is
// reported. An entry being restored is passed over without an error.
std::optional<std::string> empty_trash(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return std::nullopt;
  std::vector<std::string> ids;
  {
    auto trash = state->trash.lock();
    for (const Json& e : *entries_of(*trash)) ids.push_back(text_or_empty(e, "id"));
  }
  std::optional<std::string> first;
  for (const std::string& id : ids)
    if (library::LibResult<void> r = delete_from_trash(app, id); !r && !first) first = r.error().text;
  return first;
}

TrashFileOps& trash_file_ops() {
  // One shared, changeable set, so an operation put in by a test stays until it is put back. A
  // replacement rename must report a taken target as file_exists or directory_not_empty, or a
  // restore stops instead of trying the next name.
  static TrashFileOps ops{rename_no_replace, remove_folder};
  return ops;
}

}  // namespace tumbleden
