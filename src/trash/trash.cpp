#include "trash/trash.hpp"

#include "base/encoding.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "library/collections.hpp"
#include "library/import.hpp"
#include "shell/app.hpp"

namespace tumbleden {
using json::Json;

namespace {

std::uint64_t u64_or(const Json& obj, const char* key, std::uint64_t fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return fallback;
  return it->get<std::uint64_t>();
}

std::string text_or_empty(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_id(const Json& entry, std::string_view id) {
  if (!entry.is_object()) return false;
  auto it = entry.find("id");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

std::optional<Json> find_trash_entry(AppState& state, std::string_view id) {
  auto trash = state.trash.lock();
  auto entries = trash->fields.find("entries");
  if (entries == trash->fields.end() || !entries->is_array()) return std::nullopt;
  for (const Json& e : *entries)
    if (has_id(e, id)) return e;
  return std::nullopt;
}

// Takes the entry out of the book and hands trash.json to the saver (under the lock, so saves keep
// their order); false when it was gone already.
bool take_trash_entry(AppState& state, std::string_view id) {
  auto trash = state.trash.lock();
  auto entries = trash->fields.find("entries");
  if (entries == trash->fields.end() || !entries->is_array()) return false;
  auto it = std::find_if(entries->begin(), entries->end(), [&](const Json& e) { return has_id(e, id); });
  if (it == entries->end()) return false;
  entries->erase(it);
  write_trash_file(state.paths.trash, *trash);
  return true;
}

// Size, lane and collection as they were when the pet left.
void restore_pet_settings(Settings& settings, const std::string& key, const Json& entry) {
  if (auto scale = entry.find("scale"); scale != entry.end())
    if (std::optional<double> s = json::as_double(*scale)) settings.pet_scales[key] = clamp_pet_scale(*s);
  if (auto lane = entry.find("lane"); lane != entry.end())
    if (Result<Lane> l = read_lane(*lane)) settings.pet_lanes[key] = *l;
  const std::string collection = text_or_empty(entry, "collection");
  if (collection.empty()) return;
  for (const Collection& c : settings.collections)
    if (c.id == collection) {
      library::assign_pet_to_collection(settings.collections, key, collection);
      return;
    }
}

}  // namespace

Result<TrashBook> parse_trash_book(std::string_view bytes) {
  Result<TrashBook> book = parse_kept_record<TrashBook>(bytes, "TrashBook");
  if (!book) return book;
  auto it = book->fields.find("entries");
  if (it == book->fields.end()) return make_error("missing field `entries`");
  if (!it->is_array()) return make_error("invalid type: " + json::describe(*it) + ", expected a sequence");
  return book;
}

void write_trash_file(const std::filesystem::path& path, const TrashBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_trash_book));
}

void trash_replaced_pet(shell::App& app, const library::ReplacedPet& pet) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  Json entry = Json::object();
  entry["id"] = pet.trash_id;
  entry["key"] = "l_" + pet.folder;
  entry["name"] = pet.name;
  entry["source"] = "library";
  entry["deletedAt"] = now_unix_seconds();
  entry["folder"] = pet.folder;
  entry["collection"] = nullptr;
  entry["scale"] = nullptr;
  entry["lane"] = nullptr;
  entry["hero"] = nullptr;
  entry["worn"] = Json::array();
  entry["rebirths"] = nullptr;
  auto trash = state->trash.lock();
  Json& entries = trash->fields["entries"];
  if (!entries.is_array()) entries = Json::array();
  entries.push_back(std::move(entry));
  write_trash_file(state->paths.trash, *trash);
}

std::vector<Json> list_trash(shell::App& app) {
  std::vector<Json> items;
  auto state = app.try_state<AppState>();
  if (!state) return items;
  TrashBook book = state->trash.copy();
  std::vector<std::pair<std::uint64_t, Json>> rows;
  for (const Json& e : book.fields["entries"]) {
    if (!e.is_object()) continue;
    std::uint64_t deleted = u64_or(e, "deletedAt", 0);
    std::string id = text_or_empty(e, "id");
    Json hero = e.contains("hero") && e["hero"].is_object() ? e["hero"] : Json::object();
    Json item = Json::object();
    item["id"] = id;
    item["key"] = text_or_empty(e, "key");
    item["name"] = text_or_empty(e, "name");
    item["source"] = text_or_empty(e, "source");
    item["expiresAt"] = trash_expiry(deleted);
    item["thumbUrl"] = "tumbleden://localhost/thumb/t_" + percent_encode_segment(id);
    item["level"] = u64_or(hero, "level", 1);
    item["tier"] = u64_or(hero, "tier", 0);
    rows.emplace_back(deleted, std::move(item));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [when, item] : rows) items.push_back(std::move(item));
  return items;
}

Json encode_trash_list(const std::vector<Json>& items) { return Json(items); }

std::optional<std::filesystem::path> trash_thumbnail_path(shell::App& app, std::string_view id) {
  auto state = app.try_state<AppState>();
  if (!state) return std::nullopt;
  std::optional<Json> entry;
  {
    auto trash = state->trash.lock();
    auto entries = trash->fields.find("entries");
    if (entries != trash->fields.end() && entries->is_array())
      for (const Json& e : *entries)
        if (e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get_ref<const std::string&>() == id) {
          entry = e;
          break;
        }
  }
  if (!entry) return std::nullopt;
  if (text_or_empty(*entry, "source") == "zarvo") {
    std::filesystem::path cache = state->library.lock()->zarvo_cache_dir;
    // Without the library's cache folder the path would be relative to wherever the program runs.
    if (cache.empty()) return std::nullopt;
    return cache / text_or_empty(*entry, "key") / "thumb.png";
  }
  return state->paths.trash_dir / std::string(id) / ".tumbleden" / "thumb.png";
}

library::LibResult<std::string> restore_from_trash(shell::App& app, std::string_view id) {
  using library::LibraryError;
  auto state = app.try_state<AppState>();
  if (!state) return LibraryError::invalid("That pet isn't in the Trash any more.");
  std::optional<Json> entry = find_trash_entry(*state, id);
  if (!entry) return LibraryError::invalid("That pet isn't in the Trash any more.");
  if (text_or_empty(*entry, "source") != "zarvo")
    return LibraryError::invalid("Tumbleden can't bring this pet back from the Trash in this version yet.");

  const std::string key = text_or_empty(*entry, "key");
  std::vector<std::string> hidden;
  {
    auto settings = state->settings.lock();
    std::erase(settings->hidden_zarvo, key);
    hidden = settings->hidden_zarvo;
  }
  library::rescan_library(state->library, hidden);
  const bool back = library::find_pet(*state->library.lock(), key) != nullptr;
  if (!back) {
    take_trash_entry(*state, id);
    return LibraryError::invalid(fmt::format("“{}” is no longer in ~/.zarvo/pets.", text_or_empty(*entry, "name")));
  }
  // A restore of the same entry that overlapped this one and took it first has put the settings back.
  if (take_trash_entry(*state, id)) restore_pet_settings(*state->settings.lock(), key, *entry);
  return key;
}

std::uint64_t trash_expiry(std::uint64_t deleted_at) {
  return deleted_at > UINT64_MAX - kTrashKeepSeconds ? UINT64_MAX : deleted_at + kTrashKeepSeconds;
}

library::LibResult<void> delete_from_trash(shell::App& app, std::string_view id) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  std::optional<Json> entry = find_trash_entry(*state, id);
  if (!entry) return {};
  if (text_or_empty(*entry, "source") != "zarvo") {
    // The id names the folder under the trash folder; anything but a plain name never reaches the disk.
    if (id.empty() || id == "." || id == ".." || id.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
      return library::LibraryError::invalid("That pet's name in the Trash isn't a folder name.");
    // A zarvo pet has no folder here: its entry goes and it stays hidden.
    const std::filesystem::path folder = state->paths.trash_dir / std::string(id);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(folder, ec);
    if (!ec && status.type() != std::filesystem::file_type::not_found) {
      std::filesystem::remove_all(folder, ec);
      if (ec) return library::LibraryError::io(ec);
    }
  }
  take_trash_entry(*state, id);
  return {};
}

bool purge_expired_trash(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  const std::uint64_t now = now_unix_seconds();
  std::vector<std::string> due;
  {
    auto trash = state->trash.lock();
    auto entries = trash->fields.find("entries");
    if (entries != trash->fields.end() && entries->is_array())
      for (const Json& e : *entries)
        if (e.is_object() && now >= trash_expiry(u64_or(e, "deletedAt", 0))) due.push_back(text_or_empty(e, "id"));
  }
  bool went = false;
  for (const std::string& id : due) {
    library::LibResult<void> r = delete_from_trash(app, id);
    if (r) {
      went = true;
    } else {
      log::warn("tumbleden_lib::trash", "couldn't empty a pet from the Trash yet: {}", r.error().text);
    }
  }
  return went;
}

}  // namespace tumbleden
